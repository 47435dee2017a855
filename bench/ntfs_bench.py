"""Benchmarks of the NTFS scan and recovery through the kestrova tool.

Builds an NTFS image with the real tools (mkntfs, then ntfs-3g over FUSE)
in a scratch folder: about 200,000 MFT records, half of them erased files,
in a few thousand folders. The image is made on demand and kept while it is
complete (`scan.ntfs.img` beside a stamp naming its shape); building it takes
a few minutes, most of it ntfs-3g creating and unlinking files.

Times, in the same run and on the same image with the image in the page
cache:

  kestrova info            opens the volume without scanning it;
  kestrova ls -R --json    the whole scan and listing;
  plain reads of the MFT   its runs read in order, 1 MiB at a time;
  ntfsundelete -s          when installed (the ntfs-3g tools);
  fls -r -d -p             The Sleuth Kit, when installed.

Memory: peak resident set of `ls -R --json` minus that of `info` minus the
volume bitmap, per listed object.

Recovery, on a second image (`recovery.ntfs.img`, 2 GiB, sparse) with
erased files written through ntfs-3g: a 500 MiB file of random bytes in one
stretch of clusters, and 128 MiB of text in 32 files of 4 MiB in a folder
with the compressed attribute. Against the first: `dd` of the same byte
range and `icat -r` (The Sleuth Kit). Against the second: reading the same
files through a fresh ntfs-3g mount before they were erased (their expansion
by ntfs-3g), in MB/s of plain bytes for both. The compressed text is split
into files of 4 MiB because every compressed unit takes two runs: a larger
file's run list outgrows its MFT record, ntfs-3g then moves its name into an
extension record, and an erased record's extension records are not read.

With --only compressed: a third image (`large.ntfs.img`) holds an erased
file of 1 GiB written into a folder with the compressed attribute (stored
and packed units, see large_compressed_content); `kestrova get` of it
against `cat` of the same file through ntfs-3g before it was erased.

Usage: ntfs_bench.py --kestrova PATH --work DIR [--runs N] [--folders N]
       [--files-per-folder N] [--only scan|recovery|compressed]
"""

import argparse
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fat_bench import MIB, Table, measure, mib, plain_reads, sha256_of  # noqa: E402


def build_image(work, folders, per_folder):
    """The scan image: FOLDERS folders of PER_FOLDER small files each; every
    second file erased (ntfs-3g deletes the Windows way: the record's in-use
    flag cleared, its sequence number raised)."""
    image = os.path.join(work, 'scan.ntfs.img')
    stamp = os.path.join(work, 'scan.ntfs.%d.%d.done' % (folders, per_folder))
    if os.path.exists(image) and os.path.exists(stamp):
        return image
    for name in os.listdir(work):
        if name.startswith('scan.ntfs.'):
            os.unlink(os.path.join(work, name))
    records = folders * (per_folder + 1)
    # Room for the small files' clusters (one each), the MFT (1 KiB a record)
    # and what ntfs-3g reserves around it; the image is sparse.
    size = records * 4096 * 2 + 512 * MIB
    with open(image, 'wb') as f:
        f.truncate(size)
    subprocess.run(['mkntfs', '-F', '-Q', '-q', '-L', 'BENCH', '-c', '4096', image], check=True)
    mount = tempfile.mkdtemp(prefix='ntfs-bench-', dir=work)
    subprocess.run(['ntfs-3g', '-o', 'big_writes', image, mount], check=True)
    try:
        data = b'x' * 1200  # non-resident in a 1 KiB record: each file has a run
        for d in range(folders):
            folder = os.path.join(mount, 'Folder %05d' % d)
            os.mkdir(folder)
            for n in range(per_folder):
                fd = os.open(os.path.join(folder, 'Document %06d.txt' % (d * per_folder + n)),
                             os.O_CREAT | os.O_WRONLY, 0o644)
                try:
                    os.write(fd, data)
                finally:
                    os.close(fd)
            if d % 200 == 0:
                print('  made %d of %d folders' % (d, folders), file=sys.stderr)
        for d in range(folders):
            folder = os.path.join(mount, 'Folder %05d' % d)
            for n in range(0, per_folder, 2):
                os.unlink(os.path.join(folder, 'Document %06d.txt' % (d * per_folder + n)))
    finally:
        subprocess.run(['umount', mount], check=True)
        os.rmdir(mount)
    open(stamp, 'w').close()
    return image


class Ntfs:
    """What the benchmark needs of the volume: where the MFT lies."""

    def __init__(self, image):
        with open(image, 'rb') as f:
            boot = f.read(512)
            self.bps, = struct.unpack_from('<H', boot, 0x0B)
            self.cluster = self.bps * boot[0x0D]
            total, mft = struct.unpack_from('<QQ', boot, 0x28)
            self.clusters = total // boot[0x0D]
            field = struct.unpack_from('<b', boot, 0x40)[0]
            self.record = self.cluster * field if field > 0 else 1 << -field
            f.seek(mft * self.cluster)
            record = bytearray(f.read(self.record))
        # Record 0's unnamed $DATA: its run list (the words the update
        # sequence protects are put back first).
        usa, count = struct.unpack_from('<HH', record, 4)
        for i in range(1, count):
            record[i * 512 - 2:i * 512] = record[usa + 2 * i:usa + 2 * i + 2]
        at = struct.unpack_from('<H', record, 0x14)[0]
        self.runs = []
        while True:
            kind, length = struct.unpack_from('<II', record, at)
            if kind == 0xFFFFFFFF:
                break
            if kind == 0x80 and record[at + 9] == 0:
                self.mft_bytes, = struct.unpack_from('<Q', record, at + 0x30)
                pos = at + struct.unpack_from('<H', record, at + 0x20)[0]
                lcn = 0
                while record[pos]:
                    ls, os_ = record[pos] & 15, record[pos] >> 4
                    count = int.from_bytes(record[pos + 1:pos + 1 + ls], 'little')
                    lcn += int.from_bytes(record[pos + 1 + ls:pos + 1 + ls + os_], 'little', signed=True)
                    self.runs.append((lcn * self.cluster, count * self.cluster))
                    pos += 1 + ls + os_
            at += length
        self.records = self.mft_bytes // self.record


PARTS = 32


def build_recovery_image(work):
    """The recovery image: the two erased files, their original bytes kept
    beside it, and the time ntfs-3g took to read the compressed one back."""
    image = os.path.join(work, 'recovery.ntfs.img')
    stamp = os.path.join(work, 'recovery.ntfs.2.done')
    originals = {'Big.bin': os.path.join(work, 'recovery.big.orig')}
    for n in range(PARTS):
        originals['Packed/part%02d.txt' % n] = os.path.join(work, 'recovery.part%02d.orig' % n)
    if os.path.exists(image) and os.path.exists(stamp):
        with open(stamp) as f:
            return image, originals, float(f.read())
    for name in os.listdir(work):
        if name.startswith('recovery.'):
            os.unlink(os.path.join(work, name))
    with open(image, 'wb') as f:
        f.truncate(2048 * MIB)
    subprocess.run(['mkntfs', '-F', '-Q', '-q', '-L', 'RECOVER', '-c', '4096', image], check=True)
    with open(originals['Big.bin'], 'wb') as f:
        for _ in range(500):
            f.write(os.urandom(MIB))
    line = 0
    for n in range(PARTS):
        with open(originals['Packed/part%02d.txt' % n], 'wb') as f:
            while f.tell() < 4 * MIB:
                f.write(b''.join(b'%09d: the quick brown fox jumps over the lazy dog\n' % (line + i)
                                 for i in range(4096)))
                line += 4096
            f.truncate(4 * MIB)
    mount = tempfile.mkdtemp(prefix='ntfs-recovery-', dir=work)

    def mounted(action):
        subprocess.run(['ntfs-3g', '-o', 'big_writes', image, mount], check=True)
        try:
            return action()
        finally:
            subprocess.run(['umount', mount], check=True)

    def write():
        os.mkdir(os.path.join(mount, 'Packed'))
        attrs = struct.unpack('>I', os.getxattr(os.path.join(mount, 'Packed'), 'system.ntfs_attrib_be'))[0]
        os.setxattr(os.path.join(mount, 'Packed'), 'system.ntfs_attrib_be', struct.pack('>I', attrs | 0x800))
        for name, original in originals.items():
            shutil.copyfile(original, os.path.join(mount, name))

    def read_back():
        # A fresh mount: nothing of the files is in the page cache.
        start = time.perf_counter()
        for n in range(PARTS):
            with open(os.path.join(mount, 'Packed/part%02d.txt' % n), 'rb') as f:
                while f.read(MIB):
                    pass
        return time.perf_counter() - start

    def erase():
        for name in originals:
            os.unlink(os.path.join(mount, name))

    mounted(write)
    ntfs3g_time = min(mounted(read_back) for _ in range(3))
    mounted(erase)
    os.rmdir(mount)
    with open(stamp, 'w') as f:
        f.write('%f' % ntfs3g_time)
    return image, originals, ntfs3g_time


def bench_recovery(kestrova, work, runs):
    image, originals, ntfs3g_time = build_recovery_image(work)
    vol = Ntfs(image)
    listing = subprocess.run(['fls', '-r', '-d', '-p', image], capture_output=True, text=True).stdout \
        if shutil.which('fls') else ''
    inode = None
    for line in listing.splitlines():
        if line.rstrip().endswith('\tBig.bin'):
            inode = line.split('*')[1].split(':')[0].strip()
    (record,) = [json.loads(line) for line in subprocess.run(
        [kestrova, 'info', '--json', image, 'Big.bin'], capture_output=True, text=True, check=True).stdout.splitlines()]
    out = os.path.join(work, 'recovered.bin')

    def clean():
        if os.path.exists(out):
            os.unlink(out)

    size = os.path.getsize(originals['Big.bin'])
    big_sha = sha256_of(originals['Big.bin'])
    plain_reads(image, [(0, os.path.getsize(image))], 1)
    mbs = lambda t, n=size: '%.0f MB/s' % (n / t / 1e6)
    table = Table('Recovery: an erased file of 500 MiB in %s on NTFS (cluster %d bytes)'
                  % ('one run' if inode else 'its runs', vol.cluster),
                  ['what', 'time', 'throughput', 'vs dd', 'peak RSS', 'bytes'])
    get_time, get_rss = measure([kestrova, 'get', '--', image, 'Big.bin', out], runs, before=clean)
    get_ok = sha256_of(out) == big_sha
    start_cluster = record.get('start_cluster')
    dd_time = None
    runs_of_big = None
    if inode:
        istat = subprocess.run(['istat', image, inode.split('-')[0]], capture_output=True, text=True).stdout
        clusters = [int(c) for c in istat.split('$DATA', 1)[-1].split('\n', 1)[-1].split() if c.isdigit()]
        if clusters and clusters == list(range(clusters[0], clusters[0] + len(clusters))):
            runs_of_big = clusters[0]
    if runs_of_big is not None:
        dd_time, dd_rss = measure(['dd', 'if=' + image, 'of=' + out, 'bs=1M', 'iflag=skip_bytes,count_bytes',
                                   'skip=%d' % (runs_of_big * vol.cluster), 'count=%d' % size], runs, before=clean)
        dd_ok = sha256_of(out) == big_sha
        table.add('dd of the image region', '%.3f s' % dd_time, mbs(dd_time), '100%', mib(dd_rss),
                  'identical' if dd_ok else 'DIFFER')
    versus = lambda t: '%.0f%%' % (100 * dd_time / t) if dd_time else '-'
    table.add('kestrova get', '%.3f s' % get_time, mbs(get_time), versus(get_time), mib(get_rss),
              'identical' if get_ok else 'DIFFER')
    if inode:
        icat_time, icat_rss = measure(['icat', '-r', image, inode], runs, stdout=out, before=clean)
        icat_ok = sha256_of(out) == big_sha
        table.add('icat -r', '%.3f s' % icat_time, mbs(icat_time), versus(icat_time), mib(icat_rss),
                  'identical' if icat_ok else 'DIFFER')
        table.add('kestrova get throughput / icat -r', '%.2fx' % (icat_time / get_time), '', '', '', '')
    table.show()

    parts = [name for name in originals if name.startswith('Packed/')]
    text_size = sum(os.path.getsize(originals[name]) for name in parts)
    packed_bytes = 0
    for name in parts:
        (record,) = [json.loads(line) for line in subprocess.run(
            [kestrova, 'info', '--json', image, name], capture_output=True, text=True,
            check=True).stdout.splitlines()]
        packed_bytes += record.get('compressed_size', 0)
    folder = os.path.join(work, 'recovered-packed')

    def clean_folder():
        shutil.rmtree(folder, ignore_errors=True)
        os.mkdir(folder)

    comp_time, comp_rss = measure([kestrova, 'get', '--', image, 'Packed', folder], runs, before=clean_folder)
    comp_ok = all(sha256_of(os.path.join(folder, name)) == sha256_of(originals[name]) for name in parts)
    table = Table('Recovery: %d erased compressed files, %s of text in %s on disk, MB/s of plain bytes'
                  % (len(parts), mib(text_size / 1024), mib(packed_bytes / 1024)),
                  ['what', 'time', 'throughput', 'peak RSS', 'bytes'])
    table.add('read through a fresh ntfs-3g mount before erasing', '%.3f s' % ntfs3g_time,
              mbs(ntfs3g_time, text_size), '-', 'identical')
    table.add('kestrova get of the folder', '%.3f s' % comp_time, mbs(comp_time, text_size), mib(comp_rss),
              'identical' if comp_ok else 'DIFFER')
    table.show()
    shutil.rmtree(folder, ignore_errors=True)
    clean()


LARGE_STRETCH = 32 * MIB
LARGE_UNIT = 64 * 1024


def large_compressed_content(size):
    """The bytes of the large compressed file, stretch by stretch: each
    stretch of 32 MiB is random bytes (units that do not shrink, stored
    whole) but for its last unit of text (packed). A file that is all text
    needs two runs per unit; its run list outgrows the MFT record and
    ntfs-3g moves the file's name and runs into extension records, which
    are not read for an erased record. This shape keeps about a hundred runs,
    all in the base record."""
    line = 0
    for _ in range(size // LARGE_STRETCH):
        yield os.urandom(LARGE_STRETCH - LARGE_UNIT)
        text = b''.join(b'%09d: the quick brown fox jumps over the lazy dog\n' % (line + i) for i in range(1400))
        line += 1400
        yield text[:LARGE_UNIT]


def build_large_compressed_image(work, runs):
    """A 1 GiB file in a folder with the compressed attribute, written and
    then read back through ntfs-3g with `cat` into a file beside the image
    (the image in the page cache): on a fresh mount each time (ntfs-3g
    expands every unit) and again on one mount (the file's pages cached by
    the kernel); then erased. Returns the image, the original's path and the
    two best times."""
    image = os.path.join(work, 'large.ntfs.img')
    original = os.path.join(work, 'large.orig')
    stamp = os.path.join(work, 'large.ntfs.2.done')
    if os.path.exists(image) and os.path.exists(stamp):
        with open(stamp) as f:
            fresh, cached = (float(t) for t in f.read().split())
            return image, original, fresh, cached
    for name in os.listdir(work):
        if name.startswith('large.'):
            os.unlink(os.path.join(work, name))
    size = 1024 * MIB
    with open(original, 'wb') as f:
        for part in large_compressed_content(size):
            f.write(part)
    with open(image, 'wb') as f:
        f.truncate(size + 1024 * MIB)
    subprocess.run(['mkntfs', '-F', '-Q', '-q', '-L', 'LARGE', '-c', '4096', image], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    mount = tempfile.mkdtemp(prefix='ntfs-large-', dir=work)
    copy = os.path.join(work, 'large.cat')
    path = os.path.join(mount, 'Packed', 'Large.bin')

    def clean():
        if os.path.exists(copy):
            os.unlink(copy)

    def remount():
        subprocess.run(['umount', mount], check=True)
        subprocess.run(['ntfs-3g', '-o', 'big_writes', image, mount], check=True)
        clean()

    subprocess.run(['ntfs-3g', '-o', 'big_writes', image, mount], check=True)
    try:
        folder = os.path.join(mount, 'Packed')
        os.mkdir(folder)
        attrs = struct.unpack('>I', os.getxattr(folder, 'system.ntfs_attrib_be'))[0]
        os.setxattr(folder, 'system.ntfs_attrib_be', struct.pack('>I', attrs | 0x800))
        shutil.copyfile(original, path)
        os.sync()
        plain_reads(image, [(0, os.path.getsize(image))], 1)
        fresh, _ = measure(['cat', path], runs, stdout=copy, before=remount)
        cached, _ = measure(['cat', path], runs, stdout=copy, before=clean)
        if sha256_of(copy) != sha256_of(original):
            raise SystemExit('ntfs_bench: ntfs-3g read back other bytes')
        clean()
        os.unlink(path)
    finally:
        subprocess.run(['umount', mount], check=True)
        os.rmdir(mount)
    with open(stamp, 'w') as f:
        f.write('%f %f' % (fresh, cached))
    return image, original, fresh, cached


def bench_large_compressed(kestrova, work, runs):
    image, original, fresh_time, cached_time = build_large_compressed_image(work, runs)
    (record,) = [json.loads(line) for line in subprocess.run(
        [kestrova, 'info', '--json', image, 'Packed/Large.bin'], capture_output=True, text=True,
        check=True).stdout.splitlines()]
    size = os.path.getsize(original)
    out = os.path.join(work, 'large.recovered')

    def clean():
        if os.path.exists(out):
            os.unlink(out)

    plain_reads(image, [(0, os.path.getsize(image))], 1)
    get_time, get_rss = measure([kestrova, 'get', '--', image, 'Packed/Large.bin', out], runs, before=clean)
    same = sha256_of(out) == sha256_of(original)
    clean()
    mbs = lambda t: '%.0f MB/s' % (size / t / 1e6)
    table = Table('Recovery: an erased compressed file of %s (%s on disk, damage %s), into a file beside '
                  'the image, MB/s of plain bytes' % (mib(size / 1024), mib(record.get('compressed_size', 0) / 1024),
                                                     record.get('damage')),
                  ['what', 'time', 'throughput', 'kestrova vs this', 'peak RSS', 'bytes'])
    table.add('cat through ntfs-3g before erasing, fresh mount', '%.3f s' % fresh_time, mbs(fresh_time),
              '%.2fx' % (fresh_time / get_time), '-', 'identical')
    table.add('cat through ntfs-3g before erasing, pages cached', '%.3f s' % cached_time, mbs(cached_time),
              '%.2fx' % (cached_time / get_time), '-', 'identical')
    table.add('kestrova get', '%.3f s' % get_time, mbs(get_time), '1.00x', mib(get_rss),
              'identical' if same else 'DIFFER')
    table.show()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--kestrova', required=True)
    parser.add_argument('--work', required=True)
    parser.add_argument('--runs', type=int, default=3)
    parser.add_argument('--folders', type=int, default=2000)
    parser.add_argument('--files-per-folder', type=int, default=100)
    parser.add_argument('--only', choices=('scan', 'recovery', 'compressed'))
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    for name in ('mkntfs', 'ntfs-3g'):
        if not shutil.which(name):
            raise SystemExit('ntfs_bench: %s is not installed' % name)
    kestrova = args.kestrova
    print('kestrova: %s; best of %d runs, image in the page cache\n' % (kestrova, args.runs))
    if args.only == 'compressed':
        bench_large_compressed(kestrova, args.work, args.runs)
        return
    if args.only != 'scan':
        bench_recovery(kestrova, args.work, args.runs)
    if args.only == 'recovery':
        return
    image = build_image(args.work, args.folders, args.files_per_folder)
    vol = Ntfs(image)

    plain_reads(image, [(0, os.path.getsize(image))], 1)
    plain = plain_reads(image, vol.runs, args.runs)
    idle_time, idle_rss = measure([kestrova, 'info', image], args.runs)
    listing = os.path.join(args.work, 'scan.listing.jsonl')
    full_time, full_rss = measure([kestrova, 'ls', '-R', '--json', image], args.runs, stdout=listing)
    with open(listing, 'rb') as f:
        listed = sum(1 for _ in f)
    scan = max(full_time - idle_time, 0.0)

    table = Table('Scan: NTFS, %d MFT records (%s), %d folders of %d files, half of the files erased; %d lines listed'
                  % (vol.records, mib(vol.mft_bytes / 1024), args.folders, args.files_per_folder, listed),
                  ['what', 'time', 'per record', 'vs kestrova', 'peak RSS'])

    def row(what, seconds, rss):
        table.add(what, '%.3f s' % seconds, '%.2f us' % (seconds * 1e6 / vol.records),
                  '%.1fx' % (seconds / full_time), mib(rss) if rss else '-')

    row('plain reads of the MFT (%d runs)' % len(vol.runs), plain, 0)
    row('kestrova info (volume only, no scan)', idle_time, idle_rss)
    row('kestrova ls -R --json', full_time, full_rss)
    row('  scan and listing alone (minus info)', scan, 0)
    if shutil.which('ntfsundelete'):
        t, rss = measure(['ntfsundelete', '-s', '-f', image], args.runs)
        row('ntfsundelete -s', t, rss)
    if shutil.which('fls'):
        t, rss = measure(['fls', '-r', '-d', '-p', image], args.runs)
        row('fls -r -d -p', t, rss)
    table.show()
    bitmap = (vol.clusters + 7) // 8
    per_object = (full_rss - idle_rss) * 1024.0 - bitmap
    print('  memory: peak RSS %s - %s without a scan - the volume bitmap %s = %.0f bytes for %d listed objects '
          '= %.0f bytes per object\n' % (mib(full_rss), mib(idle_rss), mib(bitmap / 1024), per_object, listed,
                                         per_object / max(listed, 1)))


if __name__ == '__main__':
    main()
