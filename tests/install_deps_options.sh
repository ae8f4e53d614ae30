#!/bin/sh
# scripts/install-deps.sh changes nothing on a user's machine beyond installing packages: outside
# CI, apt is given none of the CI machine's options (an update told to skip the translated package
# descriptions deletes the ones the machine had); with nothing missing it calls neither apt, sudo
# nor a service manager; the run command's list (--run) holds none of the tests' peers; and only a
# tftpd-hpa it installs itself has its service stopped, and it says so; the run command's list
# holds setcap. Runs the script against stand-ins for dpkg-query, apt-get, sudo and the service
# managers that record what they were asked. Also scripts/test.sh under sudo: what it made is the
# user's who called sudo.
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
echo "$runlist" | grep '^apt-get install' | grep -qw -- libcap2-bin \
  || { echo "--run does not install setcap (libcap2-bin), which the run command calls: $runlist"; status=1; }

# Nothing missing: nothing is called at all (no password asked, no service touched).
touch "$fake/all-installed"
for args in "" "--run"; do
  calls=$(run "" $args)
  [ -z "$calls" ] || { echo "with nothing missing ($args) it called: $calls"; status=1; }
done

# scripts/test.sh under sudo leaves what it made in the checkout to the user who called sudo
# (nobody here), whether the tests passed or failed: the build folder (also one an earlier run as
# root left) and what a test wrote beside the sources, also a file given an old modification time
# (as a copy keeping its source's, or an unpacked archive's, has). Stand-ins for cmake and ctest
# make, as root, what a build and a test run make.
if [ "$(id -u)" -eq 0 ] && id -u nobody >/dev/null 2>&1; then
  cat >"$fake/bin/cmake" <<'STANDIN'
#!/bin/sh
if [ "$1" = --build ]; then mkdir -p "$2/tests" && : >"$2/tests/tst_made"; exit 0; fi
while [ $# -gt 1 ]; do [ "$1" = -B ] && mkdir -p "$2" && : >"$2/CMakeCache.txt"; shift; done
STANDIN
  printf '#!/bin/sh\nmkdir -p Testing ../tests && : >Testing/LastTest.log && : >../tests/made-by-a-test\n%s\nexit "$TESTS_EXIT"\n' \
    'touch -d "2001-01-01 00:00" ../tests/unpacked-by-a-test' >"$fake/bin/ctest"
  chmod +x "$fake/bin/cmake" "$fake/bin/ctest"
  clone="$fake/clone"
  for tests_exit in 0 1; do
    rm -rf "$clone"
    mkdir -p "$clone/scripts" "$clone/tests"
    cp "$1/scripts/test.sh" "$1/scripts/install-deps.sh" "$clone/scripts/"
    chown -R nobody: "$clone"
    [ "$tests_exit" = 1 ] && mkdir "$clone/build-test" && : >"$clone/build-test/left-by-root"
    env SUDO_USER=nobody TESTS_EXIT="$tests_exit" PATH="$fake/bin:$PATH" bash "$clone/scripts/test.sh" \
      >"$fake/out.log" 2>&1 && ran=0 || ran=$?
    [ "$ran" = "$tests_exit" ] || { echo "test.sh exited $ran, the tests $tests_exit: $(cat "$fake/out.log")"; status=1; }
    [ -e "$clone/tests/made-by-a-test" ] || { echo "the ctest stand-in did not run: $(cat "$fake/out.log")"; status=1; }
    left=$(find "$clone" ! -user nobody)
    [ -z "$left" ] || { echo "with the tests ending $tests_exit, root kept: $left"; status=1; }
  done
  # A checkout of root's own, the test command run from a root shell of "sudo -i" (SUDO_USER still
  # set): nothing in it is given to that user.
  rm -rf "$clone"
  mkdir -p "$clone/scripts" "$clone/tests"
  cp "$1/scripts/test.sh" "$1/scripts/install-deps.sh" "$clone/scripts/"
  env SUDO_USER=nobody TESTS_EXIT=0 PATH="$fake/bin:$PATH" bash "$clone/scripts/test.sh" >"$fake/out.log" 2>&1 \
    || { echo "test.sh in root's checkout failed: $(cat "$fake/out.log")"; status=1; }
  given=$(find "$clone" ! -user 0)
  [ -z "$given" ] || { echo "root's own checkout was given to the user who called sudo: $given"; status=1; }
else
  echo "SKIP the test command's ownership under sudo: needs root"
fi
exit $status
