#!/bin/sh
# Runs a command against a real Secret Service: a private D-Bus session with a
# fresh gnome-keyring-daemon whose login keyring is unlocked, in a throw-away
# HOME and runtime directory. Nothing outside the scratch folder is touched, and
# the daemon ends with the session bus.
set -eu
scratch=$(mktemp -d "${TMPDIR:-/tmp}/korvella-keyring-XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM
mkdir -p "$scratch/home" "$scratch/runtime"
chmod 700 "$scratch/runtime"
export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime"
export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache"
unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY GNOME_KEYRING_CONTROL
export KORVELLA_TEST_SECRET_SERVICE=1
# An empty unlock password makes the daemon ask for a prompt on a display, so it gets one.
dbus-run-session -- sh -c 'eval "$(printf pw | gnome-keyring-daemon --unlock --components=secrets)"; "$@"' sh "$@"
