import os
import sys

# scripts/test.sh puts build/lib on PYTHONPATH; a bare `pytest tests/python` from the repository root
# finds the module in build/lib as well.
_BUILD_LIB = os.path.normpath(os.path.join(os.path.dirname(__file__), "..", "..", "build", "lib"))
if _BUILD_LIB not in sys.path:
    sys.path.append(_BUILD_LIB)



import pytest  # noqa: E402

import kalnevora  # noqa: E402


@pytest.fixture
def env():
    """A deterministic environment, ended after the test (a test module may define its own)."""
    environment = kalnevora.Env()
    yield environment
    environment.end()
