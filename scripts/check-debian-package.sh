#!/usr/bin/env bash
# Installs a built Debian package into a fresh Debian 12 root and checks it there (as root; not
# part of the test suite): `apt-get install ./sonolux_*.deb`, then `sonolux --version`, a render of
# the demo song, desktop-file-validate, appstreamcli validate --no-net and lintian (errors only).
# Usage: scripts/check-debian-package.sh DEB [ROOT]
#   DEB   the package (from `cpack -G DEB` in the build folder)
#   ROOT  the Debian root to use; made with debootstrap when it does not exist
#         (default /tmp/sonolux-debian12)
set -euo pipefail
deb=$(readlink -f "$1")
root=${2:-/tmp/sonolux-debian12}
[ "$(id -u)" -eq 0 ] || { echo "run as root (debootstrap and chroot)"; exit 2; }

if [ ! -x "$root/usr/bin/apt-get" ]; then
  command -v debootstrap >/dev/null || apt-get install -y -qq debootstrap
  debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian
fi
for fs in proc sys dev; do
  mountpoint -q "$root/$fs" || mount --bind "/$fs" "$root/$fs"
done
trap 'for fs in dev sys proc; do umount "$root/$fs" 2>/dev/null || true; done' EXIT
cp /etc/resolv.conf "$root/etc/resolv.conf"
mkdir -p "$root/tmp/check"
cp "$deb" "$root/tmp/check/"

chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 /bin/bash -e -c '
  cd /tmp/check
  echo "== Debian $(cat /etc/debian_version); sonolux present before: $(command -v sonolux || echo no)"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq ./sonolux_*.deb >/tmp/check/install.log 2>&1 \
    || { tail -30 /tmp/check/install.log; exit 1; }
  echo "== installed: $(dpkg-query -W -f="\${Package} \${Version}" sonolux)"
  echo "== Depends: $(dpkg-query -W -f="\${Depends}" sonolux)"
  echo "== sonolux --version"; sonolux --version
  echo "== sonolux --render /usr/share/sonolux/demo.mid out.wav"
  sonolux --render /usr/share/sonolux/demo.mid out.wav
  ls -l out.wav
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends desktop-file-utils appstream lintian man-db >/dev/null 2>&1
  echo "== desktop-file-validate"; desktop-file-validate /usr/share/applications/org.sonolux.Sonolux.desktop && echo ok
  echo "== appstreamcli validate --no-net"; appstreamcli validate --no-net /usr/share/metainfo/org.sonolux.Sonolux.metainfo.xml
  echo "== man -l"; MANWIDTH=80 man -l /usr/share/man/man1/sonolux.1.gz | head -5
  echo "== lintian (errors only)"
  lintian --fail-on error --suppress-tags-from-file /dev/null -q ./sonolux_*.deb | grep "^E:" || echo "no errors"
  lintian --fail-on error ./sonolux_*.deb >/dev/null 2>&1 && echo "lintian: pass" || { echo "lintian: errors"; exit 1; }
'
