#!/usr/bin/env bash
# forms.sh BUILD/gnome-shell: the extension's forms parse (node --check) and declare the
# same D-Bus interface, and the setup command installs the form each GNOME Shell
# version loads, for the programs it is given.
set -uo pipefail
variants=$1
uuid=brindledeck@brindledeck.org
failed=0
fail() {
    echo "FAIL: $*" >&2
    failed=1
}
if ! command -v node >/dev/null; then
    echo "forms.sh: node is missing: run scripts/deps.sh --test" >&2
    exit 1
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# 43 and 44 read a script, 45 and later an ES module: node parses each as such.
cp "$variants/43/$uuid/extension.js" "$scratch/legacy.js"
cp "$variants/45/$uuid/extension.js" "$scratch/module.mjs"
node --check "$scratch/legacy.js" || fail "the form for 43 does not parse as a script"
node --check "$scratch/module.mjs" || fail "the form for 45 does not parse as an ES module"
grep -q '^export default class .* extends Extension' "$scratch/module.mjs" ||
    fail "the form for 45 exports no Extension"
grep -q '^function init()' "$scratch/legacy.js" || fail "the form for 43 has no init()"
interface() {
    sed -n '/^const Iface = `<node>/,/^<\/node>`;/p' "$1"
}
[[ -n $(interface "$scratch/legacy.js") ]] || fail "the form for 43 declares no interface"
[[ $(interface "$scratch/legacy.js") == "$(interface "$scratch/module.mjs")" ]] ||
    fail "the forms declare different interfaces"

# The setup command against a stand-in gnome-shell of each version, and a gsettings
# that keeps its keys in a file.
mkdir -p "$scratch/bin"
cat >"$scratch/bin/gnome-shell" <<'SH'
#!/bin/sh
echo "GNOME Shell $FAKE_SHELL_VERSION"
SH
cat >"$scratch/bin/gsettings" <<'SH'
#!/bin/sh
store=$FAKE_SETTINGS/$3
case $1 in
get) if [ -f "$store" ]; then cat "$store"; elif [ "$3" = enabled-extensions ]; then echo "@as []"; else echo false; fi ;;
set) printf '%s\n' "$4" >"$store" ;;
esac
SH
chmod +x "$scratch/bin/gnome-shell" "$scratch/bin/gsettings"
caller="$scratch/my bin & co/brindle\"deck"
mkdir -p "$(dirname "$caller")"
printf '#!/bin/sh\n' >"$caller"
chmod +x "$caller"

# version, the form expected ("" when refused)
cases=("43.9 43" "44.2 43" "45.0 45" "48.rc 45" "49.1 45" "42.5 " "x ")
for row in "${cases[@]}"; do
    read -r version form <<<"$row"
    home="$scratch/home-$version"
    mkdir -p "$home/settings"
    echo "['other@example.org']" >"$home/settings/enabled-extensions"
    out=$(env PATH="$scratch/bin:$PATH" HOME="$home" XDG_DATA_HOME="$home/data" FAKE_SHELL_VERSION="$version" \
        FAKE_SETTINGS="$home/settings" DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent \
        "$variants/brindledeck-setup-gnome" --variants "$variants" --caller "$caller" 2>&1)
    status=$?
    installed="$home/data/gnome-shell/extensions/$uuid"
    if [[ -z $form ]]; then
        ((status != 0)) || fail "$version: set up although refused"
        [[ ! -e $installed ]] || fail "$version: installed although refused"
        continue
    fi
    ((status == 0)) || { fail "$version: $out"; continue; }
    cmp -s "$installed/extension.js" "$variants/$form/$uuid/extension.js" || fail "$version: not the form for $form"
    callers=$(node -e 'console.log(JSON.parse(require("fs").readFileSync(process.argv[1]))["allowed-callers"].join("\n"))' \
        "$installed/metadata.json") || fail "$version: metadata.json is no longer JSON"
    [[ $callers == "$caller" ]] || fail "$version: allowed-callers is \"$callers\""
    [[ $(cat "$home/settings/enabled-extensions") == "['other@example.org', '$uuid']" ]] ||
        fail "$version: enabled-extensions is $(cat "$home/settings/enabled-extensions")"
    ls -a "$home/data/gnome-shell/extensions" | grep -q "^\.$uuid" && fail "$version: a half-made copy is left"
done
exit $failed
