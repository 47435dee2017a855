"""Small FAT volumes for the kestrova tests, made by the real tools
(mkfs.fat, mtools) in a scratch folder.

Times: mtools writes the local time of the process, so every tool runs with
TZ=UTC; a file copied with `mcopy -m` carries its source file's modification
time as its write time, its creation time and its access date.
"""

import argparse
import calendar
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest


def _env():
    env = dict(os.environ)
    env['MTOOLS_SKIP_CHECK'] = '1'
    env['TZ'] = 'UTC'
    return env


def tool(*args):
    subprocess.run(args, check=True, env=_env(), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def mkfs(image, fat, size_kib, label, volume_id, sectors_per_cluster=None):
    if os.path.exists(image):
        os.unlink(image)
    args = ['mkfs.fat', '-C', '-F', str(fat), '-n', label, '-i', volume_id]
    if sectors_per_cluster:
        args += ['-s', str(sectors_per_cluster)]
    tool(*(args + [image, str(size_kib)]))


def iso_to_epoch(iso):
    return calendar.timegm((int(iso[0:4]), int(iso[5:7]), int(iso[8:10]),
                            int(iso[11:13]), int(iso[14:16]), int(iso[17:19]), 0, 0, 0))


def put(image, path, data, when):
    """Writes `data` as the file `path` ('Docs/a.txt') with write time `when`
    (ISO text, even seconds)."""
    with tempfile.NamedTemporaryFile(delete=False) as f:
        f.write(data)
        source = f.name
    try:
        stamp = iso_to_epoch(when)
        os.utime(source, (stamp, stamp))
        tool('mcopy', '-m', '-i', image, source, '::' + path)
    finally:
        os.unlink(source)


def mkdir(image, path):
    tool('mmd', '-i', image, '::' + path)


def delete(image, *paths):
    tool('mdel', '-i', image, *['::' + p for p in paths])


def delete_tree(image, path):
    tool('mdeltree', '-i', image, '::' + path)


def attrib(image, flags, path):
    tool('mattrib', '-i', image, *flags, '::' + path)


def pattern(tag, size):
    """Bytes that show where they came from: blocks of '<tag>#<n>;'."""
    out = bytearray()
    block = 0
    while len(out) < size:
        unit = ('%s#%06d;' % (tag, block)).encode()
        out += (unit * (512 // len(unit) + 1))[:512]
        block += 1
    return bytes(out[:size])


class Geometry:
    """What the boot sector of a FAT image says."""

    def __init__(self, image):
        with open(image, 'rb') as f:
            b = f.read(512)
        self.bytes_per_sector, self.sectors_per_cluster, self.reserved, self.fats = struct.unpack_from('<HBHB', b, 11)
        self.root_entries = struct.unpack_from('<H', b, 0x11)[0]
        total16 = struct.unpack_from('<H', b, 0x13)[0]
        self.total_sectors = total16 or struct.unpack_from('<I', b, 0x20)[0]
        fat16 = struct.unpack_from('<H', b, 0x16)[0]
        self.fat_sectors = fat16 or struct.unpack_from('<I', b, 0x24)[0]
        self.cluster_bytes = self.bytes_per_sector * self.sectors_per_cluster
        root_sectors = (self.root_entries * 32 + self.bytes_per_sector - 1) // self.bytes_per_sector
        self.first_root_sector = self.reserved + self.fats * self.fat_sectors
        self.first_data_sector = self.first_root_sector + root_sectors
        self.cluster_count = (self.total_sectors - self.first_data_sector) // self.sectors_per_cluster
        self.fat_type = 12 if self.cluster_count < 4085 else 16 if self.cluster_count < 65525 else 32
        self.root_cluster = struct.unpack_from('<I', b, 0x2C)[0] if self.fat_type == 32 else 0
        self.serial = struct.unpack_from('<I', b, 0x43 if self.fat_type == 32 else 0x27)[0]

    def cluster_offset(self, cluster):
        return (self.first_data_sector + (cluster - 2) * self.sectors_per_cluster) * self.bytes_per_sector

    def root_offset(self):
        if self.fat_type == 32:
            return self.cluster_offset(self.root_cluster)
        return self.first_root_sector * self.bytes_per_sector


def set_erased_size(image, short_name_tail, size):
    """Sets the size field of the erased root entry whose 8.3 name without
    its lost first byte is `short_name_tail` (10 bytes, padded as stored)."""
    geometry = Geometry(image)
    offset = geometry.root_offset()
    with open(image, 'r+b') as f:
        f.seek(offset)
        data = f.read(geometry.cluster_bytes)
        for i in range(0, len(data), 32):
            entry = data[i:i + 32]
            if entry[0] == 0xE5 and entry[1:11] == short_name_tail:
                f.seek(offset + i + 0x1C)
                f.write(struct.pack('<I', size))
                return
    raise AssertionError('no erased entry %r in the root folder' % short_name_tail)


def folders_from_arguments(*names):
    """Reads the options --NAME PATH of the calling script, one for each
    of `names` (all required), and gives their paths made absolute, in that
    order, and what is left for unittest. The last one names the work
    folder, which is made when missing."""
    parser = argparse.ArgumentParser()
    for name in names:
        parser.add_argument('--' + name, required=True)
    args, rest = parser.parse_known_args()
    paths = [os.path.abspath(getattr(args, name)) for name in names]
    os.makedirs(paths[-1], exist_ok=True)
    return paths, rest


def run_tests(argv):
    """Runs the unittest cases of the calling script with `argv` (what its
    own options left) and gives the exit status for CTest: 77 when every
    test was skipped, so that CTest reports the test as skipped, not
    passed."""
    program = unittest.main(module='__main__', argv=[sys.argv[0]] + argv, verbosity=2, exit=False)
    result = program.result
    if not result.wasSuccessful():
        return 1
    return 77 if result.testsRun > 0 and len(result.skipped) == result.testsRun else 0


def read(path):
    with open(path, 'rb') as f:
        return f.read()


def scratch(work, name):
    """A new empty folder below WORK whose name starts with NAME."""
    os.makedirs(work, exist_ok=True)
    return tempfile.mkdtemp(prefix=name + '-', dir=work)


# The folder of files found by content at every volume's root.
FOUND_FOLDER = '## Found by content'


class Tool:
    """Runs the tool with an empty settings folder of its own, in a UTF-8
    locale, free of the drive letters the plug-in tests map; a run that
    takes longer than `timeout` seconds is taken as hung."""

    def __init__(self, binary, config_dir, timeout, extra_env=None):
        self.binary = binary
        self.config_dir = config_dir
        self.timeout = timeout
        self.extra_env = extra_env or {}
        os.makedirs(config_dir, exist_ok=True)

    def env(self):
        env = dict(os.environ)
        env.pop('KESTROVA_VOLUMES', None)
        env['KESTROVA_CONFIG_DIR'] = self.config_dir
        env['LC_ALL'] = 'C.UTF-8'
        env.update(self.extra_env)
        return env

    def run(self, *args, cwd=None):
        return subprocess.run([self.binary] + list(args), capture_output=True, env=self.env(), cwd=cwd,
                              timeout=self.timeout)

    def json_lines(self, *args, keep_found=False):
        """The JSON lines the tool prints. The folder of files found by
        content, which every volume lists at its root, is left out unless
        `keep_found`: the cases that use this check the volume's own items
        (tests/cli/found_e2e.py checks that folder)."""
        result = self.run(*args)
        if result.returncode != 0:
            raise AssertionError('kestrova %s failed (%d): %s' % (' '.join(args), result.returncode,
                                                                  result.stderr.decode(errors='replace')))
        rows = [json.loads(line) for line in result.stdout.decode('utf-8').splitlines()]
        if keep_found:
            return rows
        return [r for r in rows if not (isinstance(r, dict) and r.get('path') == FOUND_FOLDER)]


class ScratchCase(unittest.TestCase):
    """A test case with a folder of its own below the script's work folder
    (`dir`) and a tool whose empty settings folder lies in it (`tool`); the
    folder goes when the case's tests are done. A script's base case says
    how it makes the folder and the tool."""

    @staticmethod
    def new_folder(name):
        raise NotImplementedError

    @staticmethod
    def new_tool(config_dir):
        raise NotImplementedError

    @classmethod
    def setUpClass(cls):
        cls.dir = cls.new_folder(cls.__name__)
        cls.tool = cls.new_tool(os.path.join(cls.dir, 'config'))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def assertOneErrorLine(self, result, pattern=None, statuses=None):
        """A failure: no crash (a signal would show as a negative status, an
        interrupt as 130) or, when given, one of `statuses`; exactly one
        line on standard error, the program name and then a text that
        matches `pattern`. Gives the line."""
        if statuses:
            self.assertIn(result.returncode, statuses, result)
        else:
            self.assertGreater(result.returncode, 0, result)
            self.assertNotEqual(result.returncode, 130, result)
        err = result.stderr.decode('utf-8', errors='replace')
        self.assertNotIn('Sanitizer', err)
        lines = err.splitlines()
        self.assertEqual(len(lines), 1, err)
        self.assertTrue(lines[0].startswith('kestrova: '), err)
        if pattern:
            self.assertRegex(lines[0], pattern)
        return lines[0]

    def out_dir(self):
        """A new output folder, removed when the test ends."""
        path = tempfile.mkdtemp(prefix='out-', dir=self.dir)
        self.addCleanup(shutil.rmtree, path, True)
        return path
