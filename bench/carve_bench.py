#!/usr/bin/env python3
"""Throughput of the found-by-content parsers on the optimised build.

    bench/carve_bench.py [WORKDIR]

Builds carve_bench in build/release (optimised, no sanitizers), makes a few
larger files with the real tools in WORKDIR (default build/bench-work/carve;
kept and reused), and prints one table: Identify over 256 MiB of random bytes
at every 512-byte and every 4 KiB position, and Measure over the test samples
and the larger files, each in memory (the medium's read speed is not part of
these figures).
"""
import os
import shutil
import subprocess
import sys
import tarfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def run(*args, **kw):
    subprocess.run(args, check=True, **kw)


def make_large(work):
    os.makedirs(work, exist_ok=True)
    quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    jobs = [
        ('photo.jpg', ['convert', '-size', '4000x3000', 'plasma:fractal', '-seed', '3', '-quality', '92']),
        ('picture.png', ['convert', '-size', '1500x1000', 'plasma:fractal', '-seed', '5']),
        ('picture.tif', ['convert', '-size', '1500x1000', 'plasma:fractal', '-seed', '6', '-compress', 'none']),
    ]
    for name, command in jobs:
        path = os.path.join(work, name)
        if not os.path.exists(path) and shutil.which(command[0]):
            run(*command, path, **quiet)
    ffmpeg = ['ffmpeg', '-nostdin', '-y', '-loglevel', 'error']
    media = [
        ('video.mp4', ['-f', 'lavfi', '-i', 'testsrc=size=640x480:rate=25:duration=20', '-c:v', 'libx264',
                       '-preset', 'ultrafast']),
        ('video.mkv', ['-f', 'lavfi', '-i', 'testsrc=size=640x480:rate=25:duration=20', '-c:v', 'mpeg4']),
        ('sound.mp3', ['-f', 'lavfi', '-i', 'sine=frequency=440:duration=120', '-c:a', 'libmp3lame', '-b:a',
                       '192k']),
        ('sound.flac', ['-f', 'lavfi', '-i', 'sine=frequency=440:duration=60:sample_rate=44100', '-c:a',
                        'flac']),
        ('sound.wav', ['-f', 'lavfi', '-i', 'sine=frequency=440:duration=60:sample_rate=44100']),
    ]
    for name, args in media:
        path = os.path.join(work, name)
        if not os.path.exists(path) and shutil.which('ffmpeg'):
            run(*ffmpeg, *args, path)
    text = os.path.join(work, 'text.txt')
    if not os.path.exists(text):
        with open(text, 'wb') as out:
            for i in range(400000):
                out.write(b'line %d of a long text found by its content\n' % i)
    archive = os.path.join(work, 'text.txt.gz')
    if not os.path.exists(archive):
        run('gzip', '-k', '-f', '-6', text)
    zipped = os.path.join(work, 'text.zip')
    if not os.path.exists(zipped):
        import zipfile
        with zipfile.ZipFile(zipped, 'w', zipfile.ZIP_DEFLATED) as z:
            z.write(text, 'text.txt')
    return [os.path.join(work, n) for n in sorted(os.listdir(work)) if n != 'text.txt']


def main():
    work = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, 'build/bench-work/carve'))
    build = os.path.join(ROOT, 'build/release')
    run('cmake', '-S', ROOT, '-B', build, '-G', 'Unix Makefiles', '-DCMAKE_BUILD_TYPE=Release',
        '-DKESTROVA_SANITIZE=OFF', stdout=subprocess.DEVNULL)
    run('cmake', '--build', build, '--target', 'carve_bench', '-j', '2', stdout=subprocess.DEVNULL)
    samples = os.path.join(work, 'samples')
    if not os.path.isdir(samples):
        os.makedirs(samples)
        with tarfile.open(os.path.join(ROOT, 'tests/fixtures/carve/samples.tar.xz')) as t:
            t.extractall(samples)
    files = [os.path.join(samples, n) for n in sorted(os.listdir(samples)) if n != 'samples.tsv']
    files += make_large(os.path.join(work, 'large'))
    run(os.path.join(build, 'carve', 'carve_bench'), *files)


if __name__ == '__main__':
    main()
