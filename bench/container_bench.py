"""Benchmarks of the kestrova tool reading through containers.

Takes the two FAT32 images of fat_bench.py (the 2 GiB scan volume with
100,000 files in 2,000 folders, and the volume with one erased file of
500 MiB of random bytes), makes of each an EWF image with ewfacquire (fast
compression) and a QCOW2 image with qemu-img, and times them in rounds,
each source once a round, with every file in the page cache:

  listing   `kestrova ls -R --json` of the raw image, the E01 and the QCOW2;
  recovery  `kestrova get` of the 500 MiB file from each.

Every listing and every recovered file is compared with the raw image's.
Each source's time is given as its best and, against the raw image, as the
median and quartiles of the ratios within a round.

Usage: container_bench.py --kestrova PATH --work DIR [--runs N]
"""

import argparse
import os
import statistics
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


def in_turns(sources, runs, run_one):
    """Runs run_one(index, name, path, last) -> (seconds, peak KiB) for every
    source in turn, `runs` rounds. Per source: the best time, the peak RSS,
    and the median and quartiles of its time over the first source's in the
    same round. On a machine whose speed drifts from minute to minute, the
    ratio within a round is steadier than one of two best times."""
    times = [[] for _ in sources]
    peaks = [0 for _ in sources]
    for r in range(runs):
        for i, (name, path) in enumerate(sources):
            elapsed, rss = run_one(i, name, path, r == runs - 1)
            times[i].append(elapsed)
            peaks[i] = max(peaks[i], rss)
    results = []
    for i in range(len(sources)):
        ratios = sorted(t / b for t, b in zip(times[i], times[0]))
        quartiles = statistics.quantiles(ratios, n=4) if len(ratios) > 1 else [ratios[0]] * 3
        results.append((min(times[i]), peaks[i], statistics.median(ratios), quartiles[0], quartiles[2]))
    return results


def ratio_text(result):
    _, _, median, low, high = result
    return '%.2f (%.2f to %.2f)' % (median, low, high)


def bench_listing(kestrova, work, runs, env):
    image = fat_bench.build_scan_image(work, 2000, 100000)
    sources = containers_of(image)
    warm(p for _, p in sources)
    outs = [os.path.join(work, 'container-listing.%d.jsonl' % i) for i in range(len(sources))]

    def run_one(i, name, path, last):
        return measure([kestrova, 'ls', '-R', '--json', path], 1, stdout=outs[i], env=env)

    results = in_turns(sources, runs, run_one)
    digests = [sha256_of(out) for out in outs]
    for out in outs:
        os.unlink(out)
    table = Table('Listing: ls -R --json of the 2 GiB FAT32 scan volume (100,000 files, 2,000 folders)',
                  ['source', 'file size', 'best time', 'vs raw: median (quartiles)', 'peak RSS', 'listing'])
    for (name, path), result, digest in zip(sources, results, digests):
        table.add(name, mib(os.path.getsize(path) / 1024), '%.3f s' % result[0], ratio_text(result), mib(result[1]),
                  'same' if digest == digests[0] else 'DIFFERS')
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
    same = [False for _ in sources]

    def run_one(i, name, path, last):
        result = measure([kestrova, 'get', '--', path, 'Big file.bin', out], 1, before=clean, env=env)
        # Hashing 500 MiB takes longer than the recovery: the last round's files only.
        if last:
            same[i] = sha256_of(out) == want
        return result

    results = in_turns(sources, runs, run_one)
    clean()
    table = Table('Recovery: get of the erased 500 MiB file (random bytes) on FAT32',
                  ['source', 'file size', 'best time', 'throughput', 'vs raw: median (quartiles)', 'peak RSS', 'bytes'])
    for (name, path), result, identical in zip(sources, results, same):
        table.add(name, mib(os.path.getsize(path) / 1024), '%.3f s' % result[0],
                  '%.0f MB/s' % (size / result[0] / 1e6), ratio_text(result), mib(result[1]),
                  'identical' if identical else 'DIFFER')
    table.show()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--kestrova', required=True)
    parser.add_argument('--work', required=True)
    parser.add_argument('--runs', type=int, default=9)
    parser.add_argument('--only', choices=['listing', 'recovery'])
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    kestrova = os.path.abspath(args.kestrova)
    config = os.path.join(args.work, 'config')
    os.makedirs(config, exist_ok=True)
    env = dict(os.environ, KESTROVA_CONFIG_DIR=config)
    env.pop('KESTROVA_VOLUMES', None)
    print('kestrova: %s; %d rounds, each source once a round in turn, every file in the page cache\n' %
          (kestrova, args.runs))
    if args.only in (None, 'listing'):
        bench_listing(kestrova, args.work, args.runs, env)
    if args.only in (None, 'recovery'):
        bench_recovery(kestrova, args.work, args.runs, env)
    return 0


if __name__ == '__main__':
    sys.exit(main())
