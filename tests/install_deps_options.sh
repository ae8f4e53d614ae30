#!/bin/sh
# scripts/install-deps.sh changes nothing on a user's machine beyond installing packages: outside
# CI, apt is given none of the CI machine's options (an update told to skip the translated package
# descriptions deletes the ones the machine had). Runs the script against a stand-in apt that
# records what it was asked, with every package reported missing.
set -eu
script="$1/scripts/install-deps.sh"
fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT
mkdir "$fake/bin"
for tool in dpkg-query service systemctl; do
  printf '#!/bin/sh\nexit 0\n' >"$fake/bin/$tool"
done
printf '#!/bin/sh\necho "$*" >>"%s/apt.log"\n' "$fake" >"$fake/bin/apt-get"
printf '#!/bin/sh\nexec "$@"\n' >"$fake/bin/sudo"
chmod +x "$fake/bin/"*

run() { # CI value ("" for none); prints what apt was asked
  rm -f "$fake/apt.log"
  if [ -n "$1" ]; then
    env CI="$1" PATH="$fake/bin:$PATH" bash "$script" >/dev/null
  else
    env -u CI PATH="$fake/bin:$PATH" bash "$script" >/dev/null
  fi
  cat "$fake/apt.log"
}

user=$(run "")
ci=$(run true)
status=0
echo "$user" | grep -q '^update' || { echo "no apt-get update outside CI: $user"; status=1; }
echo "$user" | grep -q '^install' || { echo "no apt-get install outside CI: $user"; status=1; }
if echo "$user" | grep -q -e 'Languages' -e 'unsafe-io'; then
  echo "a user's machine is given CI's options:"; echo "$user"; status=1
fi
echo "$ci" | grep -q '^update.*Acquire::Languages=none' || { echo "CI's update lost its option: $ci"; status=1; }
echo "$ci" | grep -q '^install.*--force-unsafe-io' || { echo "CI's install lost its option: $ci"; status=1; }
exit $status
