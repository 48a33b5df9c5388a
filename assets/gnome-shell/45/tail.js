
export default class BrindleDeckExtension extends Extension {
    enable() {
        this._service = new Service(this.metadata);
    }

    disable() {
        this._service?.destroy();
        this._service = null;
    }
}
