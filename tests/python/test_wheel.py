"""The module packs into a wheel that installs offline into a fresh virtual environment and imports there."""

import os
import pathlib
import subprocess
import sys
import zipfile

import kalnevora

ROOT = pathlib.Path(__file__).resolve().parents[2]


def test_wheel_installs_into_a_fresh_virtual_environment(tmp_path):
    dist = tmp_path / "dist"
    packed = subprocess.run(
        [sys.executable, str(ROOT / "scripts" / "make_wheel.py"), kalnevora.__file__, str(dist)],
        capture_output=True, text=True, check=True)
    wheel = pathlib.Path(packed.stdout.strip())
    tag = f"cp{sys.version_info.major}{sys.version_info.minor}"
    version = kalnevora.Env().version().split()[-1]
    assert wheel.name == f"kalnevora-{version}-{tag}-{tag}-linux_x86_64.whl"
    with zipfile.ZipFile(wheel) as archive:
        names = sorted(archive.namelist())
        record = archive.read(f"kalnevora-{version}.dist-info/RECORD").decode()
    assert names == sorted([os.path.basename(kalnevora.__file__)] + [
        f"kalnevora-{version}.dist-info/{name}" for name in ("METADATA", "WHEEL", "RECORD")])
    assert all(line.count(",") == 2 for line in record.splitlines())

    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", str(venv)], check=True)
    clean = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "PYTHONHOME")}
    subprocess.run([str(venv / "bin" / "python"), "-m", "pip", "install", "--no-index", "--quiet", str(wheel)],
                   check=True, env=clean, cwd=tmp_path)
    imported = subprocess.run(
        [str(venv / "bin" / "python"), "-c",
         "import kalnevora; e = kalnevora.Env(); x = e.continuous(0.0, 1.0, 0.5); print(kalnevora.__file__, x.get_value())"],
        capture_output=True, text=True, check=True, env=clean, cwd=tmp_path)
    location, value = imported.stdout.split()
    assert location.startswith(str(venv)) and float(value) == 0.5
