"""SIGTERM ends a test server at once with exit status 0, whatever its
threads are doing: blocked in a TLS read of a client that never speaks,
joining a handler thread, or inside a write.

The signal is blocked in every thread and taken by one thread of its own
(sigwait), so no blocking call elsewhere can keep it from being seen; call
exit_on_sigterm() before starting any thread. `before_exit`, when given,
runs first (flush what the tests read afterwards).
"""

import os
import signal
import sys
import threading


def exit_on_sigterm(before_exit=None):
    signal.pthread_sigmask(signal.SIG_BLOCK, [signal.SIGTERM])

    def wait():
        signal.sigwait([signal.SIGTERM])
        try:
            if before_exit is not None:
                before_exit()
            sys.stdout.flush()
            sys.stderr.flush()
        finally:
            os._exit(0)

    threading.Thread(target=wait, name="sigterm", daemon=True).start()
