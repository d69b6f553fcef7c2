#!/usr/bin/env bash
# The udev rule sample, read by udev's own rule parser and applied to made-up
# USB serial devices: an adapter of a listed chip gets the dialout group, mode
# 0660, the uaccess tag and ModemManager's ignore mark; a USB modem gets none.
# It runs in a mount namespace of its own, where /sys, /dev, /run and the rule
# folders are empty scratch file systems: the machine's udev sees nothing of it.
#   udev_rule.sh RULES_FILE
# Skipped (77) without udevadm or without the right to make a mount namespace.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/common.sh"
rules="$(realpath "$1")"

command -v udevadm >/dev/null || { echo "skipped: no udevadm (Debian package udev)"; exit 77; }
unshare --mount --propagation private true 2>/dev/null ||
  { echo "skipped: a private mount namespace needs root (unshare --mount)"; exit 77; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# inside CASE...: run in the namespace; each CASE is NAME:VENDOR:PRODUCT:KERNEL,
# and prints "NAME GROUP MODE ID_MM_DEVICE_IGNORE TAGS" for its device node.
inside() {
  set -euo pipefail
  mount -t tmpfs qm-udev-test /sys
  mount -t tmpfs qm-udev-test /dev
  mount -t tmpfs qm-udev-test /run
  for dir in /etc/udev/rules.d /usr/lib/udev/rules.d /lib/udev/rules.d /usr/local/lib/udev/rules.d; do
    [ ! -d "$dir" ] || mount -t tmpfs qm-udev-test "$dir"
  done
  mkdir -p /run/udev/rules.d
  cp "$rules" /run/udev/rules.d/
  mkdir -p /sys/bus/usb /sys/bus/usb-serial /sys/class/tty
  local minor=0 c name vendor product kernel usb tty
  for c in "$@"; do
    IFS=: read -r name vendor product kernel <<<"$c"
    usb="/sys/devices/usb1/1-$minor"
    mkdir -p "$usb/1-$minor:1.0"
    printf 'DEVTYPE=usb_device\n' >"$usb/uevent"
    printf '%s\n' "$vendor" >"$usb/idVendor"
    printf '%s\n' "$product" >"$usb/idProduct"
    ln -s /sys/bus/usb "$usb/subsystem"
    printf 'DEVTYPE=usb_interface\n' >"$usb/1-$minor:1.0/uevent"
    ln -s /sys/bus/usb "$usb/1-$minor:1.0/subsystem"
    tty="$usb/1-$minor:1.0/tty/$kernel"
    mkdir -p "$tty"
    printf 'MAJOR=188\nMINOR=%s\nDEVNAME=%s\n' "$minor" "$kernel" >"$tty/uevent"
    printf '188:%s\n' "$minor" >"$tty/dev"
    ln -s /sys/class/tty "$tty/subsystem"
    mknod "/dev/$kernel" c 188 "$minor"
    chmod 0600 "/dev/$kernel"
    SYSTEMD_DEVICE_VERIFY_SYSFS=0 udevadm test --action=add "$tty" >"/run/$name.out" 2>"/run/$name.log" || { cat "/run/$name.log" >&2; exit 1; }
    if grep -F "$(basename "$rules")" "/run/$name.log" | grep -Ei 'invalid|ignoring|error|failed' >&2; then
      echo "udev does not take the rules as they are written" >&2
      exit 1
    fi
    echo "$name $(stat -c '%G %a' "/dev/$kernel")" \
      "$(sed -n 's/^ID_MM_DEVICE_IGNORE=//p' "/run/$name.out" | grep . || echo -)" \
      "$(sed -n 's/^TAGS=//p' "/run/$name.out" | grep . || echo -)"
    minor=$((minor + 1))
  done
}
export -f inside
export rules

cases=(ftdi:0403:6001:ttyUSB0 cp2102:10c4:ea60:ttyUSB1 ch340:1a86:7523:ttyUSB2 pl2303:067b:2303:ttyUSB3
       ch9102:1a86:55d4:ttyACM0 modem:12d1:1506:ttyUSB4 modem_acm:1199:9071:ttyACM1)
unshare --mount --propagation private bash -c 'inside "$@"' inside "${cases[@]}" >"$work/seen" ||
  { fail "udevadm test did not run through"; finish; }
cat "$work/seen"

while read -r name group mode ignore tags; do
  case "$name" in
    modem*)
      [ "$group $mode $ignore" = "root 600 -" ] || fail "$name: '$group $mode $ignore $tags': a USB modem is touched"
      [[ "$tags" != *uaccess* ]] || fail "$name: tagged uaccess" ;;
    *)
      [ "$group $mode $ignore" = "dialout 660 1" ] || fail "$name: group, mode, ModemManager mark are '$group $mode $ignore'"
      [[ "$tags" == *:uaccess:* ]] || fail "$name: no uaccess tag (tags: $tags)" ;;
  esac
done <"$work/seen"
[ "$(wc -l <"$work/seen")" = "${#cases[@]}" ] || fail "only $(wc -l <"$work/seen") of ${#cases[@]} devices were tried"
finish
