"""Runs the simulator as a program: prints its base URL on one line once it listens."""
import argparse
import os
import signal
import sys

from .app import App
from .server import Server
from .state import DEFAULT_KDF_MEM_LIMIT, DEFAULT_KDF_OPS_LIMIT

PASSWORD_VARIABLE = "KORVELLA_SIM_PASSWORD"


def parse_args(argv):
    parser = argparse.ArgumentParser(
        prog="simulator.py",
        description="Local stand-in for the Korvella service, listening on 127.0.0.1.")
    parser.add_argument("--port", type=int, default=0, help="port to listen on (0: any free port)")
    parser.add_argument("--account", action="append", default=[], metavar="EMAIL",
                        help=f"create an account at start; its password is taken from {PASSWORD_VARIABLE}")
    parser.add_argument("--kdf-mem-limit", type=int, default=DEFAULT_KDF_MEM_LIMIT,
                        help="Argon2id memory limit in bytes for new accounts")
    parser.add_argument("--kdf-ops-limit", type=int, default=DEFAULT_KDF_OPS_LIMIT,
                        help="Argon2id passes for new accounts")
    parser.add_argument("--verbose", action="store_true", help="log every request on standard error")
    return parser.parse_args(argv)


def stop(signum, frame):
    raise KeyboardInterrupt


def main(argv=None) -> int:
    args = parse_args(sys.argv[1:] if argv is None else argv)
    app = App(mem_limit=args.kdf_mem_limit, ops_limit=args.kdf_ops_limit, verbose=args.verbose)
    if args.account:
        # Passwords come from the environment rather than the command line, where any
        # process on the machine could read them.
        password = os.environ.get(PASSWORD_VARIABLE)
        if password is None:
            print(f"simulator.py: --account needs the password in {PASSWORD_VARIABLE}", file=sys.stderr)
            return 2
        for email in args.account:
            app.create_account(email, password)
    server = Server(app, args.port)
    signal.signal(signal.SIGTERM, stop)
    print(server.url, flush=True)
    try:
        server.serve_forever(poll_interval=0.2)
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
    return 0
