#!/bin/sh
# Seeds for the ZIP reader's fuzz target, made fresh by the real tools: Info-ZIP zip (stored,
# deflated, encrypted, with folders, with an executable stub in front, with a comment whole and
# cut, written to a pipe, its end record counting an entry short, a symbolic link, bzip2, ZIP64, its
# standard input with and without a ZIP64 end record), bsdtar (padded with zeros, a link), Python's
# zipfile (data descriptors, a ZIP64 local header, odd names, names that land on one flat name, an
# empty archive, a package storing an archive cut just after it, two records sharing one local
# header), gzip (with and without a name, with an extra field and a comment, cut short, two members,
# an image ending with an archive, padded to a block) and the jar package of tests/data/archives.
# Then runs the target from them (CTest test fuzz_zip).
#
#   fuzz_zip_seeds.sh SOURCE_DIR BUILD_DIR [SECONDS]
set -eu
src=$1
build=$2
seconds=${3:-20}
for tool in zip gzip; do
    command -v $tool >/dev/null 2>&1 || { echo "SKIP: $tool not found"; exit 77; }
done
python=/usr/bin/python3
[ -x "$python" ] || python=python3

seeds="$build/zip-seeds"
work="$build/zip-seed-files"
rm -rf "$seeds" "$work"
mkdir -p "$seeds" "$work/tree/sub"
cd "$work"
printf 'firmware notes\n%.0s' $(seq 40) > notes.txt
printf '\001\002\003\004\377\376' > tree/sub/blob.bin
printf 'v1.2.3\n' > tree/version.txt
zip -q -0 "$seeds/stored.zip" notes.txt tree/version.txt
zip -q -9 "$seeds/deflated.zip" notes.txt
zip -q -P fw-s3cret "$seeds/encrypted.zip" notes.txt
zip -q -r "$seeds/tree.zip" tree
printf '\177ELF stub of a self-extractor\n' > stub
cat stub "$seeds/deflated.zip" > "$seeds/sfx.zip"
cp "$seeds/sfx.zip" "$seeds/sfx-adjusted.zip"
zip -q -A "$seeds/sfx-adjusted.zip"
cp "$seeds/deflated.zip" "$seeds/commented.zip"
printf 'firmware package 1.2\n' | zip -q -z "$seeds/commented.zip"
head -c -5 "$seeds/commented.zip" > "$seeds/comment-cut.zip"
gzip -c -N notes.txt > "$seeds/named.gz"
gzip -c -n notes.txt > "$seeds/anonymous.gz"
head -c -9 "$seeds/named.gz" > "$seeds/cut.gz"
zip -q -r - tree notes.txt | cat > "$seeds/piped.zip"
ln -s notes.txt link.txt
zip -q -y "$seeds/link.zip" notes.txt link.txt
zip -q -Z bzip2 "$seeds/bzip2.zip" notes.txt
zip -q -fz "$seeds/zip64.zip" notes.txt
cat "$seeds/named.gz" "$seeds/anonymous.gz" > "$seeds/two-members.gz"
cp "$seeds/named.gz" "$seeds/padded.gz"
truncate -s %512 "$seeds/padded.gz"
cat notes.txt | zip -q - - > "$seeds/stdin.zip"
cat notes.txt | zip -q -fz- "$seeds/stdin-no-zip64.zip" -
cat notes.txt "$seeds/stored.zip" > image.bin
gzip -c -1 image.bin > "$seeds/image-ending-with-a-zip.gz"
if command -v bsdtar >/dev/null 2>&1; then
    bsdtar --format zip -cf - tree notes.txt link.txt > "$seeds/bsdtar-padded.zip"
fi
cp "$src/tests/data/archives/jar-package.jar" "$seeds/"
"$python" - "$seeds" <<'PY'
import sys, zipfile
seeds = sys.argv[1]
class Unseekable:
    def __init__(self, f): self.f = f
    def write(self, b): return self.f.write(b)
    def flush(self): self.f.flush()
    def tell(self): raise OSError('unseekable')
with open(seeds + '/descriptors.zip', 'wb') as f, zipfile.ZipFile(Unseekable(f), 'w') as z:
    z.writestr('d.txt', b'descriptor ' * 30, compress_type=zipfile.ZIP_DEFLATED)
    z.writestr('s.bin', bytes(range(64)), compress_type=zipfile.ZIP_STORED)
with zipfile.ZipFile(seeds + '/names.zip', 'w') as z:
    for name in ['../up.txt', '/abs.txt', 'C:/drive.txt', 'win\\path.txt', 'dir/', 'a/b/c.txt']:
        z.writestr(zipfile.ZipInfo(name), name.encode())
with zipfile.ZipFile(seeds + '/flat-names.zip', 'w') as z:
    for name in ['app.bin', 'old/app.bin', 'readme.txt', 'x/old/app.bin']:
        z.writestr(zipfile.ZipInfo(name), name.encode())
with zipfile.ZipFile(seeds + '/dot-names.zip', 'w') as z:
    for name in ['good.txt', '.', 'a/.']:
        z.writestr(zipfile.ZipInfo(name), name.encode())
zipfile.ZipFile(seeds + '/empty.zip', 'w').close()
inner = open(seeds + '/deflated.zip', 'rb').read()
with zipfile.ZipFile('outer.zip', 'w') as z:
    z.writestr('inner.zip', inner)
    z.writestr('notes.txt', b'notes\n' * 40)
outer = open('outer.zip', 'rb').read()
open(seeds + '/inner-cut.zip', 'wb').write(outer[:outer.index(inner) + len(inner)])
with zipfile.ZipFile(seeds + '/zip64-local.zip', 'w') as z:
    with z.open('fw/zip64.bin', 'w', force_zip64=True) as w:
        w.write(b'zip64 ' * 100)
# Both counts of the end record one short of the directory's records.
short = bytearray(open(seeds + '/tree.zip', 'rb').read())
end = short.rfind(b'PK\x05\x06')
for at in (end + 8, end + 10):
    short[at] -= 1
open(seeds + '/short-counted.zip', 'wb').write(short)
# Two records of one name and the same bytes, the second pointed at the first local header.
with zipfile.ZipFile('twins.zip', 'w') as z:
    for _ in range(2):
        z.writestr('app.bin', b'twin ' * 20)
twins = bytearray(open('twins.zip', 'rb').read())
second = twins.rfind(b'PK\x01\x02')
twins[second + 42:second + 46] = bytes(4)
open(seeds + '/twins-overlap.zip', 'wb').write(twins)
# gzip's named member with an extra field and a comment patched in, as other writers put them.
named = open(seeds + '/named.gz', 'rb').read()
name_end = named.index(b'\0', 10) + 1
extra = b'AP\x04\x00fw12'
fields = bytearray(named[:10]) + bytes([len(extra), 0]) + extra + named[10:name_end] + b'firmware 1.2\0' + named[name_end:]
fields[3] |= 0x04 | 0x10
open(seeds + '/fields.gz', 'wb').write(fields)
PY
cd - >/dev/null
exec sh "$src/tests/fuzz/run-fuzz.sh" "$src" "$build" "$seeds" "$seconds" fuzz_zip
