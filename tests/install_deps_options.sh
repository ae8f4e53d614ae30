#!/bin/sh
# scripts/install-deps.sh changes nothing on a user's machine beyond installing packages: outside
# CI, apt is given none of the CI machine's options (an update told to skip the translated package
# descriptions deletes the ones the machine had); with nothing missing it calls neither apt, sudo
# nor a service manager; the run command's list (--run) holds none of the tests' peers; and only a
# tftpd-hpa it installs itself has its service stopped, and it says so. Runs the script against
# stand-ins for dpkg-query, apt-get, sudo and the service managers that record what they were asked.
set -eu
script="$1/scripts/install-deps.sh"
fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT
mkdir "$fake/bin"
# dpkg-query reports every package installed when $fake/all-installed exists, none otherwise.
printf '#!/bin/sh\n[ -e "%s/all-installed" ] && printf "install ok installed"\nexit 0\n' "$fake" >"$fake/bin/dpkg-query"
for tool in apt-get service systemctl sudo; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/calls.log"\n' "$tool" "$fake" >"$fake/bin/$tool"
done
printf 'exec "$@"\n' >>"$fake/bin/sudo"
chmod +x "$fake/bin/"*

run() { # CI value ("" for none), then the script's arguments; prints what the stand-ins were asked
  ci="$1"
  shift
  rm -f "$fake/calls.log"
  if [ -n "$ci" ]; then
    env CI="$ci" PATH="$fake/bin:$PATH" bash "$script" "$@" >"$fake/out.log"
  else
    env -u CI PATH="$fake/bin:$PATH" bash "$script" "$@" >"$fake/out.log"
  fi
  cat "$fake/calls.log" 2>/dev/null || true
}

status=0
user=$(run "")
ci=$(run true)
echo "$user" | grep -q '^apt-get update' || { echo "no apt-get update outside CI: $user"; status=1; }
echo "$user" | grep -q '^apt-get install' || { echo "no apt-get install outside CI: $user"; status=1; }
if echo "$user" | grep -q -e 'Languages' -e 'unsafe-io'; then
  echo "a user's machine is given CI's options:"; echo "$user"; status=1
fi
echo "$ci" | grep -q '^apt-get update.*Acquire::Languages=none' || { echo "CI's update lost its option: $ci"; status=1; }
echo "$ci" | grep -q '^apt-get install.*--force-unsafe-io' || { echo "CI's install lost its option: $ci"; status=1; }

# Everything: the tests' peers are installed, and the tftpd-hpa just installed is stopped, told.
echo "$user" | grep -q '^apt-get install.* lrzsz .*tftpd-hpa' || { echo "the peers were not installed: $user"; status=1; }
echo "$user" | grep -q -e '^systemctl .*tftpd-hpa' -e '^service tftpd-hpa stop' \
  || { echo "a tftpd-hpa just installed was left serving: $user"; status=1; }
grep -q 'tftpd-hpa' "$fake/out.log" || { echo "stopping tftpd-hpa's service went untold"; status=1; }

# The run command's list: what the program builds and runs with, none of the tests' peers.
runlist=$(run "" --run)
echo "$runlist" | grep -q '^apt-get install.* qtbase5-dev' || { echo "--run installs no Qt: $runlist"; status=1; }
for peer in lrzsz edid-decode tftpd-hpa tftp-hpa atftp qttools5-dev clang; do
  if echo "$runlist" | grep '^apt-get install' | grep -qw -- "$peer"; then
    echo "--run installs the tests' $peer: $runlist"; status=1
  fi
done
if echo "$runlist" | grep -q -e '^systemctl' -e '^service'; then
  echo "--run touches a service: $runlist"; status=1
fi

# Nothing missing: nothing is called at all (no password asked, no service touched).
touch "$fake/all-installed"
for args in "" "--run"; do
  calls=$(run "" $args)
  [ -z "$calls" ] || { echo "with nothing missing ($args) it called: $calls"; status=1; }
done
exit $status
