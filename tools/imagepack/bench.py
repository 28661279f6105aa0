#!/usr/bin/env python3
"""Benchmark of QvlImagePack.exe (not a test).

Builds a folder of random partition files of about the given size (a 1 MiB
bootloader, a 16 MiB boot partition, the rest a system partition) and a
folder of 256 partitions of about the same total size (the most an image
holds), then in one run, interleaved and repeated, times:
  -r     the folder packed into an image
  -d     the image unpacked with "none" (no verity files, the Entire page)
  -dv    the image unpacked with the verity files (the verity pages)
  -r256  the folder of 256 partitions packed into an image
against the floor: the same bytes through the best library code in one
pass, read in 1 MiB pieces, each piece hashed with libcrypto's SHA-256
(hashlib) and written to a copy. Prints the median wall-clock times, the
wall ratios to the floor of the same image, the CPU seconds and the peak
RSS of each (GNU time; before every job a sync, so none pays for the
writes of the one before, and a read of its inputs, so each reads them
from the page cache) against the goals: each within 1.5x of the floor, peak
RSS under 64 MiB plus the hash tree (1/128 of the system partition; only
-dv builds one), whatever the number of partitions.

usage: tools/imagepack/bench.py [BUILD_DIR] [MiB] [ROUNDS]
"""
import hashlib
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

MIB = 1 << 20


def run(argv):
    """Wall seconds, CPU seconds and peak RSS (MiB) of one child, measured by
    GNU time (a small parent: the RSS is the child's own)."""
    os.sync()  # every job starts with no dirty pages of the one before
    report = tempfile.NamedTemporaryFile(prefix="ks-packbench-time.")
    child = subprocess.run(["/usr/bin/time", "-o", report.name, "-f", "%e %U %S %M"] + argv,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if child.returncode != 0:
        sys.exit("%s failed (%d): %s" % (" ".join(argv), child.returncode, child.stderr.decode(errors="replace")))
    wall, user, system, rss_kib = open(report.name).read().split()[-4:]
    return float(wall), float(user) + float(system), int(rss_kib) / 1024.0


def floor(src, dst):
    """The floor, in this process: `src` read in 1 MiB pieces, each hashed
    with SHA-256 and written to `dst`. Wall and CPU seconds."""
    os.sync()
    buf = bytearray(MIB)
    view = memoryview(buf)
    sha = hashlib.sha256()
    cpu0 = resource.getrusage(resource.RUSAGE_SELF)
    start = time.perf_counter()
    with open(src, "rb", buffering=0) as f, open(dst, "wb", buffering=0) as out:
        while True:
            n = f.readinto(buf)
            if not n:
                break
            sha.update(view[:n])
            done = 0
            while done < n:
                done += out.write(view[done:n])
    wall = time.perf_counter() - start
    cpu1 = resource.getrusage(resource.RUSAGE_SELF)
    sha.digest()
    return wall, cpu1.ru_utime - cpu0.ru_utime + cpu1.ru_stime - cpu0.ru_stime, 0.0


def warm(paths):
    """Reads the inputs of the next job once, untimed: every job, the floor
    as well, then reads them from the page cache."""
    for path in paths:
        with open(path, "rb") as f:
            while f.read(8 * MIB):
                pass


def random_file(path, size):
    # AES-CTR of zeros: random-looking bytes much faster than /dev/urandom.
    with open(path, "wb") as out:
        gen = subprocess.Popen(["openssl", "enc", "-aes-128-ctr", "-nosalt", "-pass", "pass:keystamp-bench",
                                "-pbkdf2"], stdin=subprocess.PIPE, stdout=out)
        chunk = bytes(MIB)
        left = size
        while left:
            n = min(left, MIB)
            gen.stdin.write(chunk[:n])
            left -= n
        gen.stdin.close()
        if gen.wait() != 0:
            sys.exit("openssl enc failed")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "build")
    mib = int(sys.argv[2]) if len(sys.argv) > 2 else 256
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    pack = os.path.join(build, "app", "bin", "QvlImagePack.exe")
    work = tempfile.mkdtemp(prefix="ks-packbench.")
    try:
        parts = os.path.join(work, "parts")
        os.mkdir(parts)
        system_size = mib * MIB - 17 * MIB
        for name, size in (("bootloader", MIB), ("boot", 16 * MIB), ("system", system_size)):
            random_file(os.path.join(parts, name + ".PARTITION"), size)
        run([pack, "-c", parts])
        # 256 partitions of two pieces or more each, so every file fills
        # both read buffers.
        many = os.path.join(work, "many")
        os.mkdir(many)
        many_size = max(mib * MIB // 256, MIB + 4096)
        for i in range(256):
            random_file(os.path.join(many, "p%03d.PARTITION" % i), many_size)
        run([pack, "-c", many])
        image = os.path.join(work, "image.img")
        many_image = os.path.join(work, "many.img")
        copy = os.path.join(work, "copy.img")
        unpacked = os.path.join(work, "unpacked")
        run([pack, "-r", os.path.join(parts, "image.cfg"), parts, image])  # warms the page cache
        run([pack, "-r", os.path.join(many, "image.cfg"), many, many_image])
        jobs = {
            "floor": lambda: floor(image, copy),
            "-r": lambda: run([pack, "-r", os.path.join(parts, "image.cfg"), parts, image]),
            "-d": lambda: run([pack, "-d", image, unpacked, "none"]),
            "-dv": lambda: run([pack, "-d", image, unpacked]),
            "floor256": lambda: floor(many_image, copy),
            "-r256": lambda: run([pack, "-r", os.path.join(many, "image.cfg"), many, many_image]),
        }
        inputs = {"-r": parts, "-r256": many}
        results = {name: [] for name in jobs}
        for _ in range(rounds):
            for name, job in jobs.items():
                shutil.rmtree(unpacked, ignore_errors=True)
                if os.path.exists(copy):
                    os.unlink(copy)
                # The pages write a new image (its name holds a time stamp):
                # -r makes it anew, as cp makes its copy.
                if name in inputs:
                    os.unlink(image if name == "-r" else many_image)
                    warm(os.path.join(inputs[name], f) for f in sorted(os.listdir(inputs[name])))
                else:
                    warm([many_image if name == "floor256" else image])
                results[name].append(job())
        shutil.rmtree(unpacked, ignore_errors=True)

        def median(name, field):
            return statistics.median(r[field] for r in results[name])

        def best(name):
            return min(r[0] for r in results[name])

        tree = system_size / 128 / MIB
        load = os.getloadavg()
        print("image %d MiB (system %.0f MiB, hash tree %.1f MiB), 256-partition image %d MiB, %d rounds, "
              "load %.1f %.1f %.1f on %d cores"
              % (os.path.getsize(image) // MIB, system_size / MIB, tree, os.path.getsize(many_image) // MIB,
                 rounds, *load, os.cpu_count()))
        print("floor: 1 MiB reads, SHA-256 and a copy in one pass; median %.3f s (best %.3f s), 256 partitions "
              "%.3f s (best %.3f s)" % (median("floor", 0), best("floor"), median("floor256", 0), best("floor256")))
        print("%-5s %8s %10s %8s %10s %9s %9s  %s" % ("mode", "wall s", "wall ratio", "best s", "best ratio",
                                                       "cpu s", "RSS MiB", "goals (ratio <= 1.5, RSS < goal)"))
        for name, floor_name, rss_goal in (("-r", "floor", 64), ("-d", "floor", 64), ("-dv", "floor", 64 + tree),
                                           ("-r256", "floor256", 64)):
            wall, cpu, rss = median(name, 0), median(name, 1), max(r[2] for r in results[name])
            ratio = wall / median(floor_name, 0)
            ok = "met" if ratio <= 1.5 and rss < rss_goal else "NOT met"
            print("%-5s %8.3f %10.2f %8.3f %10.2f %9.3f %9.1f  %s (RSS goal %.1f)"
                  % (name, wall, ratio, best(name), best(name) / best(floor_name), cpu, rss, ok, rss_goal))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
