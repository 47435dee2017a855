"""Benchmarks of the kestrova tool reading through containers.

Takes the two FAT32 images of fat_bench.py (the 2 GiB scan volume with
100,000 files in 2,000 folders, and the volume with one erased file of
500 MiB of random bytes), makes of each an EWF image with ewfacquire (fast
compression) and a QCOW2 image with qemu-img, and times, best of several
runs with every file in the page cache:

  listing   `kestrova ls -R --json` of the raw image, the E01 and the QCOW2;
  recovery  `kestrova get` of the 500 MiB file from each.

Every listing and every recovered file is compared with the raw image's.

Usage: container_bench.py --kestrova PATH --work DIR [--runs N]
"""

import argparse
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fat_bench  # noqa: E402
from fat_bench import Table, measure, mib, plain_reads, sha256_of  # noqa: E402


def containers_of(image):
    """The E01 (fast compression) and QCOW2 images of IMAGE, made once and
    kept beside it."""
    stem = os.path.splitext(image)[0]
    e01 = stem + '.fast.E01'
    qcow2 = stem + '.qcow2'
    stamp = stem + '.containers.done'
    if not (os.path.exists(stamp) and os.path.getmtime(stamp) >= os.path.getmtime(image)):
        for path in (e01, qcow2):
            if os.path.exists(path):
                os.unlink(path)
        subprocess.run(['ewfacquire', '-u', '-q', '-c', 'fast', '-S', '7EiB', '-t', stem + '.fast', image],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        subprocess.run(['qemu-img', 'convert', '-f', 'raw', '-O', 'qcow2', image, qcow2], check=True)
        open(stamp, 'w').close()
    return [('raw', image), ('E01 (fast)', e01), ('QCOW2', qcow2)]


def warm(paths):
    for path in paths:
        plain_reads(path, [(0, os.path.getsize(path))], 1)


def bench_listing(kestrova, work, runs, env):
    image = fat_bench.build_scan_image(work, 2000, 100000)
    sources = containers_of(image)
    warm(p for _, p in sources)
    table = Table('Listing: ls -R --json of the 2 GiB FAT32 scan volume (100,000 files, 2,000 folders)',
                  ['source', 'file size', 'time', 'vs raw', 'peak RSS', 'listing'])
    base, reference = None, None
    for name, path in sources:
        out = os.path.join(work, 'container-listing.jsonl')
        elapsed, rss = measure([kestrova, 'ls', '-R', '--json', path], runs, stdout=out, env=env)
        digest = sha256_of(out)
        if base is None:
            base, reference = elapsed, digest
        table.add(name, mib(os.path.getsize(path) / 1024), '%.3f s' % elapsed, '%.2f' % (elapsed / base), mib(rss),
                  'same' if digest == reference else 'DIFFERS')
    table.show()


def bench_recovery(kestrova, work, runs, env):
    image, original = fat_bench.build_recovery_image(work, 500)
    sources = containers_of(image)
    warm([p for _, p in sources] + [original])
    out = os.path.join(work, 'container-recovered.bin')

    def clean():
        if os.path.exists(out):
            os.unlink(out)

    want = sha256_of(original)
    size = os.path.getsize(original)
    table = Table('Recovery: get of the erased 500 MiB file (random bytes) on FAT32',
                  ['source', 'file size', 'time', 'throughput', 'vs raw', 'peak RSS', 'bytes'])
    base = None
    for name, path in sources:
        elapsed, rss = measure([kestrova, 'get', '--', path, 'Big file.bin', out], runs, before=clean, env=env)
        same = sha256_of(out) == want
        base = elapsed if base is None else base
        table.add(name, mib(os.path.getsize(path) / 1024), '%.3f s' % elapsed, '%.0f MB/s' % (size / elapsed / 1e6),
                  '%.2f' % (elapsed / base), mib(rss), 'identical' if same else 'DIFFER')
    clean()
    table.show()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--kestrova', required=True)
    parser.add_argument('--work', required=True)
    parser.add_argument('--runs', type=int, default=3)
    parser.add_argument('--only', choices=['listing', 'recovery'])
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    kestrova = os.path.abspath(args.kestrova)
    config = os.path.join(args.work, 'config')
    os.makedirs(config, exist_ok=True)
    env = dict(os.environ, KESTROVA_CONFIG_DIR=config)
    env.pop('KESTROVA_VOLUMES', None)
    print('kestrova: %s; best of %d runs, every file in the page cache\n' % (kestrova, args.runs))
    if args.only in (None, 'listing'):
        bench_listing(kestrova, args.work, args.runs, env)
    if args.only in (None, 'recovery'):
        bench_recovery(kestrova, args.work, args.runs, env)
    return 0


if __name__ == '__main__':
    sys.exit(main())
