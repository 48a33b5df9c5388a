
class Extension {
    enable() {
        this._service = new Service(ExtensionUtils.getCurrentExtension().metadata);
    }

    disable() {
        this._service?.destroy();
        this._service = null;
    }
}

function init() {
    return new Extension();
}
