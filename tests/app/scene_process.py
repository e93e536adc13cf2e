"""Starts `mail --scene NAME` offscreen in a fresh configuration home, so an
end-to-end test never reads or writes the user's own settings."""
import os
import subprocess
import tempfile


def start_scene(mail, scene, prefix):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    home = tempfile.mkdtemp(prefix=prefix)
    for var in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
        env[var] = os.path.join(home, var.lower())
    return subprocess.Popen([mail, "--scene", scene], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
