#!/bin/sh
# Korvel USB Driver 3.02_4 setup for Linux. The instrument needs no kernel
# driver here, only permission: this installs a udev rule that gives the
# logged-in user access to Korvel instruments and records the version, which
# the updater compares with the one it carries. Run as root; safe to run
# again.
set -eu

VERSION=3.02_4
# Where to install; / on a real system. Tests point it at a folder.
KORVEL_SETUP_ROOT=${KORVEL_SETUP_ROOT:-/}
root=${KORVEL_SETUP_ROOT%/}
rules_dir=$root/etc/udev/rules.d
rule_file=$rules_dir/70-korvel-usb.rules
version_dir=$root/etc/korvel/usb-driver
version_file=$version_dir/Version

fail() {
    echo "Korvel USB Driver setup failed: $*" >&2
    exit 1
}

# Writes standard input to a file through a temporary one beside it, so
# that a reader never sees half a file.
install_file() {
    tmp=$1.new.$$
    cat >"$tmp" || { rm -f "$tmp"; fail "cannot write $1"; }
    chmod 0644 "$tmp" || { rm -f "$tmp"; fail "cannot set the mode of $1"; }
    mv -f "$tmp" "$1" || { rm -f "$tmp"; fail "cannot install $1"; }
}

mkdir -p "$rules_dir" || fail "cannot make $rules_dir"
install_file "$rule_file" <<'RULE'
# Korvel instruments: access for the user at the seat (Korvel USB Driver).
SUBSYSTEM=="usb", ATTRS{idVendor}=="2e0b", TAG+="uaccess"
RULE

# The running system applies the rule at once; a folder standing in for a
# root has no udev of its own.
if [ -z "$root" ] && command -v udevadm >/dev/null 2>&1; then
    udevadm control --reload-rules || fail "udevadm could not reload the rules"
    udevadm trigger --subsystem-match=usb --attr-match=idVendor=2e0b ||
        fail "udevadm could not apply the rule"
fi

mkdir -p "$version_dir" || fail "cannot make $version_dir"
printf '%s\n' "$VERSION" | install_file "$version_file"
echo "Korvel USB Driver $VERSION installed."
