"""Packs one built extension module into a standard binary wheel.

    python3.X scripts/make_wheel.py build/lib/kalnevora.cpython-3XY-x86_64-linux-gnu.so dist/

Run it with the interpreter the module was built for: it imports the module to read its version. The wheel
(kalnevora-<version>-cp3XY-cp3XY-linux_x86_64.whl) holds the module at the top level and a dist-info folder
with METADATA, WHEEL and RECORD; it needs nothing from outside this machine and installs offline with
`python -m pip install --no-index <wheel>`. Prints the path of the wheel written.
"""

import base64
import hashlib
import importlib.machinery
import importlib.util
import os
import re
import sys
import tempfile
import zipfile

NAME = "kalnevora"
SUMMARY = "Stochastic optimisation by local search"


def module_version(path):
    loader = importlib.machinery.ExtensionFileLoader(NAME, path)
    spec = importlib.util.spec_from_file_location(NAME, path, loader=loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    env = module.Env()
    try:
        text = env.version()
    finally:
        env.end()
    found = re.search(r"(\d+(?:\.\d+)+)\s*$", text)
    if not found:
        raise SystemExit(f"make_wheel: cannot read a version number from {text!r}")
    return found.group(1)


def python_tag(path):
    found = re.fullmatch(re.escape(NAME) + r"\.cpython-3(\d+)-x86_64-linux-gnu\.so", os.path.basename(path))
    if not found:
        raise SystemExit(f"make_wheel: {path} is not a CPython 3 x86-64 Linux module of {NAME}")
    tag = f"cp3{found.group(1)}"
    if tag != f"cp{sys.version_info.major}{sys.version_info.minor}":
        raise SystemExit(f"make_wheel: {path} was built for {tag}; run this script with that interpreter")
    return tag


def record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode("ascii")
    return f"{name},sha256={digest},{len(data)}"


def build(module_path, out_dir):
    tag = python_tag(module_path)
    version = module_version(module_path)
    dist_info = f"{NAME}-{version}.dist-info"
    wheel_tag = f"{tag}-{tag}-linux_x86_64"
    metadata = (
        "Metadata-Version: 2.1\n"
        f"Name: {NAME}\n"
        f"Version: {version}\n"
        f"Summary: {SUMMARY}\n"
        f"Requires-Python: =={sys.version_info.major}.{sys.version_info.minor}.*\n"
    ).encode()
    wheel = (
        "Wheel-Version: 1.0\n"
        f"Generator: {NAME} make_wheel.py\n"
        "Root-Is-Purelib: false\n"
        f"Tag: {wheel_tag}\n"
    ).encode()
    with open(module_path, "rb") as handle:
        module_bytes = handle.read()
    entries = [
        (os.path.basename(module_path), module_bytes, 0o755),
        (f"{dist_info}/METADATA", metadata, 0o644),
        (f"{dist_info}/WHEEL", wheel, 0o644),
    ]
    record_name = f"{dist_info}/RECORD"
    record = "\n".join([record_line(n, d) for n, d, _ in entries] + [f"{record_name},,", ""]).encode()
    entries.append((record_name, record, 0o644))

    os.makedirs(out_dir, exist_ok=True)
    target = os.path.join(out_dir, f"{NAME}-{version}-{wheel_tag}.whl")
    # Written beside the target and renamed, so a reader never sees half a wheel.
    fd, temporary = tempfile.mkstemp(prefix=".wheel-", suffix=".tmp", dir=out_dir)
    try:
        with os.fdopen(fd, "wb") as raw, zipfile.ZipFile(raw, "w", zipfile.ZIP_DEFLATED) as archive:
            for name, data, mode in entries:
                info = zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0))
                info.external_attr = (0o100000 | mode) << 16
                info.compress_type = zipfile.ZIP_DEFLATED
                archive.writestr(info, data)
        os.chmod(temporary, 0o644)
        os.replace(temporary, target)
    except BaseException:
        os.unlink(temporary)
        raise
    return target


def main(argv):
    if len(argv) != 3:
        raise SystemExit(f"usage: {argv[0]} MODULE OUT_DIR")
    print(build(argv[1], argv[2]))


if __name__ == "__main__":
    main(sys.argv)
