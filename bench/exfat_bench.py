"""Benchmarks of the exFAT scan and recovery through the kestrova tool.

Builds exFAT images with the real tools (mkfs.exfat, then exfat-fuse over a
loop device, as root) in a scratch folder, made on demand and kept while
complete (a stamp beside each names its shape):

  scan.exfat.img       1,000 folders of 100 files of 100 bytes (one cluster
                       each), every second file erased: 100,000 files, half
                       of them erased. Building it takes a few minutes,
                       most of it exfat-fuse creating and unlinking files.
  recovery.exfat.img   one erased file of 500 MiB of random bytes, written
                       in one go (contiguous, NoFatChain).

Times, in the same run and on the same image, with the image in the page
cache:

  kestrova ls -R --json    the whole scan and listing;
  plain reads              the FAT, the allocation bitmap and every folder
                           cluster, in cluster order, 1 MiB at a time;
  fls -r -d -p             The Sleuth Kit (every erased entry with its path).

Recovery: `kestrova get` of the 500 MiB file against `dd` of its byte range
and `icat -r` of The Sleuth Kit; every output is compared with the original.

Usage: exfat_bench.py --kestrova PATH --work DIR [--runs N] [--folders N]
       [--files-per-folder N] [--only scan|recovery]
"""

import argparse
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fat_bench import MIB, Table, measure, mib, plain_reads, sha256_of  # noqa: E402


class Mounted:
    """exfat-fuse over a loop device (it wants a block device)."""

    def __init__(self, image, work):
        self.image, self.work = image, work

    def __enter__(self):
        self.mount = tempfile.mkdtemp(prefix='exfat-bench-', dir=self.work)
        self.loop = subprocess.run(['losetup', '-f', '--show', self.image], check=True, capture_output=True,
                                   text=True).stdout.strip()
        try:
            subprocess.run(['mount.exfat-fuse', self.loop, self.mount], check=True, stderr=subprocess.DEVNULL)
        except BaseException:
            subprocess.run(['losetup', '-d', self.loop])
            raise
        return self.mount

    def __exit__(self, *exc):
        subprocess.run(['umount', self.mount], check=True)
        subprocess.run(['losetup', '-d', self.loop], check=True)
        os.rmdir(self.mount)


def fresh(work, prefix, stamp):
    image = os.path.join(work, prefix + 'img')
    if os.path.exists(image) and os.path.exists(stamp):
        return image, True
    for name in os.listdir(work):
        if name.startswith(prefix):
            os.unlink(os.path.join(work, name))
    return image, False


def build_scan_image(work, folders, per_folder):
    image, ready = fresh(work, 'scan.exfat.', os.path.join(work, 'scan.exfat.%d.%d.done' % (folders, per_folder)))
    if ready:
        return image
    files = folders * per_folder
    with open(image, 'wb') as f:
        f.truncate(files * 4096 + folders * 64 * 1024 + 256 * MIB)
    subprocess.run(['mkfs.exfat', '-L', 'BENCH', '-c', '4096', image], check=True, stdout=subprocess.DEVNULL)
    data = b'x' * 100
    with Mounted(image, work) as mount:
        for d in range(folders):
            folder = os.path.join(mount, 'Folder %05d' % d)
            os.mkdir(folder)
            for n in range(per_folder):
                with open(os.path.join(folder, 'Doc %06d.txt' % (d * per_folder + n)), 'wb') as f:
                    f.write(data)
            if d % 100 == 0:
                print('  made %d of %d folders' % (d, folders), file=sys.stderr)
        for d in range(folders):
            folder = os.path.join(mount, 'Folder %05d' % d)
            for n in range(0, per_folder, 2):
                os.unlink(os.path.join(folder, 'Doc %06d.txt' % (d * per_folder + n)))
    open(os.path.join(work, 'scan.exfat.%d.%d.done' % (folders, per_folder)), 'w').close()
    return image


class Exfat:
    """What the benchmark needs of the volume: where the FAT, the bitmap and
    the folders lie (folders found by a walk of the live tree)."""

    def __init__(self, image):
        self.image = image
        with open(image, 'rb') as f:
            boot = f.read(512)
            self.sector = 1 << boot[0x6C]
            self.cluster = self.sector << boot[0x6D]
            self.fat_offset = struct.unpack_from('<I', boot, 0x50)[0] * self.sector
            self.fat_bytes = struct.unpack_from('<I', boot, 0x54)[0] * self.sector
            self.heap = struct.unpack_from('<I', boot, 0x58)[0] * self.sector
            self.clusters, self.root = struct.unpack_from('<II', boot, 0x5C)
            f.seek(self.fat_offset)
            self.fat = f.read(self.fat_bytes)
            self.folder_clusters = []
            self.bitmap = None
            pending = [(self.root, None)]
            while pending:
                first, length = pending.pop()
                chain = self.chain(first) if length is None else \
                    list(range(first, first + (length + self.cluster - 1) // self.cluster))
                self.folder_clusters += chain
                data = b''
                for c in chain:
                    f.seek(self.heap + (c - 2) * self.cluster)
                    data += f.read(self.cluster)
                for at in range(0, len(data) - 63, 32):
                    kind = data[at]
                    if kind == 0:
                        break
                    if kind == 0x81 and self.bitmap is None:
                        start, size = struct.unpack_from('<IQ', data, at + 0x14)
                        self.bitmap = (self.heap + (start - 2) * self.cluster, size)
                    if kind == 0x85 and struct.unpack_from('<H', data, at + 4)[0] & 0x10:
                        flags = data[at + 33]
                        start, size = struct.unpack_from('<IQ', data, at + 32 + 0x14)
                        pending.append((start, size if flags & 2 else None))

    def chain(self, c):
        out = []
        while 2 <= c < self.clusters + 2 and len(out) <= self.clusters:
            out.append(c)
            c = struct.unpack_from('<I', self.fat, 4 * c)[0]
        return out

    def regions(self):
        regions = [(self.fat_offset, self.fat_bytes), self.bitmap]
        for c in sorted(self.folder_clusters):
            offset = self.heap + (c - 2) * self.cluster
            if regions and regions[-1][0] + regions[-1][1] == offset:
                regions[-1] = (regions[-1][0], regions[-1][1] + self.cluster)
            else:
                regions.append((offset, self.cluster))
        return regions


def bench_scan(kestrova, work, runs, folders, per_folder):
    image = build_scan_image(work, folders, per_folder)
    vol = Exfat(image)
    plain_reads(image, [(0, os.path.getsize(image))], 1)
    plain = plain_reads(image, vol.regions(), runs)
    listing = os.path.join(work, 'scan.exfat.listing.jsonl')
    full_time, full_rss = measure([kestrova, 'ls', '-R', '--json', image], runs, stdout=listing)
    with open(listing, 'rb') as f:
        listed = sum(1 for _ in f)
    files = folders * per_folder
    table = Table('Scan: exFAT, %d folders of %d files (%d files), half of the files erased; %d lines listed'
                  % (folders, per_folder, files, listed),
                  ['what', 'time', 'per file', 'vs kestrova', 'peak RSS'])

    def row(what, seconds, rss):
        table.add(what, '%.3f s' % seconds, '%.2f us' % (seconds * 1e6 / files), '%.1fx' % (seconds / full_time),
                  mib(rss) if rss else '-')

    row('plain reads of the FAT, bitmap and folders', plain, 0)
    row('kestrova ls -R --json', full_time, full_rss)
    if shutil.which('fls'):
        t, rss = measure(['fls', '-r', '-d', '-p', image], runs)
        row('fls -r -d -p', t, rss)
    table.show()
    print('  memory: peak RSS %s for %d listed objects, a FAT copy of %s and a bitmap of %s\n'
          % (mib(full_rss), listed, mib(vol.fat_bytes / 1024), mib(vol.bitmap[1] / 1024)))


def build_recovery_image(work):
    original = os.path.join(work, 'recovery.exfat.big.orig')
    image, ready = fresh(work, 'recovery.exfat.', os.path.join(work, 'recovery.exfat.1.done'))
    if ready:
        return image, original
    with open(image, 'wb') as f:
        f.truncate(1024 * MIB)
    subprocess.run(['mkfs.exfat', '-L', 'RECOVER', '-c', '4096', image], check=True, stdout=subprocess.DEVNULL)
    with open(original, 'wb') as f:
        for _ in range(500):
            f.write(os.urandom(MIB))
    with Mounted(image, work) as mount:
        shutil.copyfile(original, os.path.join(mount, 'Big.bin'))
    with Mounted(image, work) as mount:
        os.unlink(os.path.join(mount, 'Big.bin'))
    open(os.path.join(work, 'recovery.exfat.1.done'), 'w').close()
    return image, original


def bench_recovery(kestrova, work, runs):
    image, original = build_recovery_image(work)
    vol = Exfat(image)
    (record,) = [json.loads(line) for line in subprocess.run(
        [kestrova, 'info', '--json', image, 'Big.bin'], capture_output=True, text=True, check=True).stdout.splitlines()]
    out = os.path.join(work, 'recovered.exfat.bin')

    def clean():
        if os.path.exists(out):
            os.unlink(out)

    size = os.path.getsize(original)
    want = sha256_of(original)
    plain_reads(image, [(0, os.path.getsize(image))], 1)
    mbs = lambda t: '%.0f MB/s' % (size / t / 1e6)
    table = Table('Recovery: an erased contiguous file of 500 MiB on exFAT (cluster %d bytes)' % vol.cluster,
                  ['what', 'time', 'throughput', 'vs dd', 'peak RSS', 'bytes'])
    start = vol.heap + (record['start_cluster'] - 2) * vol.cluster
    dd_time, dd_rss = measure(['dd', 'if=' + image, 'of=' + out, 'bs=1M', 'iflag=skip_bytes,count_bytes',
                               'skip=%d' % start, 'count=%d' % size], runs, before=clean)
    table.add('dd of the image region', '%.3f s' % dd_time, mbs(dd_time), '100%', mib(dd_rss),
              'identical' if sha256_of(out) == want else 'DIFFER')
    get_time, get_rss = measure([kestrova, 'get', '--', image, 'Big.bin', out], runs, before=clean)
    table.add('kestrova get', '%.3f s' % get_time, mbs(get_time), '%.0f%%' % (100 * dd_time / get_time),
              mib(get_rss), 'identical' if sha256_of(out) == want else 'DIFFER')
    inode = None
    if shutil.which('fls'):
        for line in subprocess.run(['fls', '-r', '-d', '-p', image], capture_output=True, text=True).stdout.splitlines():
            if line.rstrip().endswith('\tBig.bin'):
                inode = line.split('*')[1].split(':')[0].strip()
    if inode:
        icat_time, icat_rss = measure(['icat', '-r', image, inode], runs, stdout=out, before=clean)
        table.add('icat -r', '%.3f s' % icat_time, mbs(icat_time), '%.0f%%' % (100 * dd_time / icat_time),
                  mib(icat_rss), 'identical' if sha256_of(out) == want else 'DIFFER')
        table.add('kestrova get throughput / icat -r', '%.2fx' % (icat_time / get_time), '', '', '', '')
    table.show()
    clean()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--kestrova', required=True)
    parser.add_argument('--work', required=True)
    parser.add_argument('--runs', type=int, default=3)
    parser.add_argument('--folders', type=int, default=1000)
    parser.add_argument('--files-per-folder', type=int, default=100)
    parser.add_argument('--only', choices=('scan', 'recovery'))
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    for name in ('mkfs.exfat', 'mount.exfat-fuse', 'losetup'):
        if not shutil.which(name):
            raise SystemExit('exfat_bench: %s is not installed' % name)
    print('kestrova: %s; best of %d runs, image in the page cache\n' % (args.kestrova, args.runs))
    if args.only != 'recovery':
        bench_scan(args.kestrova, args.work, args.runs, args.folders, args.files_per_folder)
    if args.only != 'scan':
        bench_recovery(args.kestrova, args.work, args.runs)


if __name__ == '__main__':
    main()
