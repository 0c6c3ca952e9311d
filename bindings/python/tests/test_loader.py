"""Where the package looks for the native library, and how it fails."""

import pytest

from corvane import _loader


def test_environment_variable_is_the_only_candidate(tmp_path):
    # A library beside the package must not win over an explicit choice.
    (tmp_path / "libcorvane.so").write_bytes(b"")
    chosen = {"CORVANE_LIBRARY": "/opt/plc/libcorvane.so"}
    assert _loader.candidates(chosen, tmp_path / "corvane", "linux") == ["/opt/plc/libcorvane.so"]


@pytest.mark.parametrize(
    "platform, folder, name",
    [
        ("linux", "package", "libcorvane.so"),
        ("linux", "beside", "libcorvane.so.0"),
        ("win32", "package", "Corvane.dll"),
    ],
)
def test_library_next_to_the_package_comes_before_the_system_search(tmp_path, platform, folder, name):
    package = tmp_path / "corvane"
    package.mkdir()
    (package if folder == "package" else tmp_path).joinpath(name).write_bytes(b"")
    found = _loader.candidates({}, package, platform)
    assert found[0] == str((package if folder == "package" else tmp_path) / name)
    assert found[-len(_loader.file_names(platform)) :] == _loader.file_names(platform)


def test_without_a_library_nearby_the_system_loader_searches_by_name(tmp_path):
    found = _loader.candidates({}, tmp_path, "linux")
    assert found[-2:] == ["libcorvane.so", "libcorvane.so.0"]
    assert not any(str(tmp_path) in candidate for candidate in found)


def test_windows_loads_stdcall_exports():
    if not hasattr(_loader.ctypes, "WinDLL"):
        pytest.skip("WinDLL exists on Windows only")
    assert _loader.loader_class("win32") is _loader.ctypes.WinDLL


def test_a_wrong_path_fails_naming_it(monkeypatch, tmp_path):
    missing = tmp_path / "nowhere" / "libcorvane.so"
    monkeypatch.setenv("CORVANE_LIBRARY", str(missing))
    with pytest.raises(_loader.LibraryNotFoundError, match="nowhere"):
        _loader.load()
