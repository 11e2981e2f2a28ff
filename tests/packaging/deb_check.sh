#!/usr/bin/env bash
# The Linux package as a Debian user gets it: made by cpack from this build, unpacked into
# a fresh root (dpkg -x), its menu entry valid, its icon where the themes look, and the
# launcher it starts running in the player's own folder.
#   deb_check.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$1 work=$2
rm -rf "$work" && mkdir -p "$work"
(cd "$build" && cpack -G DEB -B "$work/out" > "$work/cpack.log") || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/out/morvek-launcher_*_*.deb)
dpkg-deb -x "$deb" "$work/root"
fail() { echo "deb_check: $*"; exit 1; }

dpkg-deb -f "$deb" Depends | grep -q libqt6widgets6 || fail "Depends names no Qt: $(dpkg-deb -f "$deb" Depends)"
desktop-file-validate "$work/root/usr/share/applications/morvek-launcher.desktop"
grep -q '^Exec=morvek-launcher$' "$work/root/usr/share/applications/morvek-launcher.desktop" ||
    fail "the menu entry does not start the packaged command"
[[ -x $work/root/usr/bin/morvek-launcher ]] || fail "no command in /usr/bin"
file_type=$(head -c 8 "$work/root/usr/share/icons/hicolor/256x256/apps/morvek-launcher.png" | od -An -tx1 | tr -d ' \n')
[[ $file_type == 89504e470d0a1a0a ]] || fail "the icon is not a PNG"

# Started from the menu, it runs in its own folder, never the player's home.
home=$work/home
mkdir -p "$home"
HOME=$home XDG_DATA_HOME= QT_QPA_PLATFORM=offscreen "$work/root/usr/bin/morvek-launcher" \
    > "$work/launcher.out" 2>&1 &
pid=$!
folder=$home/.local/share/morvek-launcher
for _ in $(seq 1 200); do
    grep -q "Morvek WoW Launcher" "$folder/launcher.log" 2>/dev/null && break
    sleep 0.1
done
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
grep -q "Morvek WoW Launcher" "$folder/launcher.log" 2>/dev/null ||
    { cat "$work/launcher.out"; fail "the launcher wrote no start line in $folder"; }
cmp -s "$folder/wow_launcher" "$work/root/usr/lib/morvek-launcher/wow_launcher" ||
    fail "the player's folder holds no copy of the packaged build"
[[ ! -e $home/launcher.log && ! -e $home/WoWClient ]] || fail "files in the player's home"
echo "deb_check: $(basename "$deb") passes"
