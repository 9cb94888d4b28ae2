"""A server that holds its final reply behind Nagle, as inetutils-ftpd and
the netkit ftpd do: it writes 150, then 226 in a small write of its own,
without TCP_NODELAY, so the 226 waits until the client acknowledges the 150.
A client that delays that acknowledgement pays about 40 ms a file."""

import os
import time

import ftpservers
from ftpservers import TempFolder, run_tool, write

FILES = 200


class HeldReplies(TempFolder):
    def timed_run(self, server, dest):
        started = time.monotonic()
        result = run_tool(server, self.source, dest, "-parallel=1", skip="")
        taken = time.monotonic() - started
        self.assertEqual(result.code, 0, result)
        self.assertIn("sent %d files" % FILES, result.output)
        return taken

    def test_a_reply_behind_nagle_costs_no_delayed_acknowledgement(self):
        for index in range(FILES):
            write(os.path.join(self.source, "f%03d.html" % index), os.urandom(1024))
        prompt = self.start(ftpservers.Pyftpdlib(os.path.join(self.folder, "prompt")))
        held = self.start(ftpservers.Pyftpdlib(os.path.join(self.folder, "held"), arguments=["--nagle"]))
        # Each twice, in turns: the best of each, on a busy machine.
        prompt_times, held_times = [], []
        for round_ in range(2):
            prompt_times.append(self.timed_run(prompt, "site%d" % round_))
            held_times.append(self.timed_run(held, "site%d" % round_))
        # A delayed acknowledgement a file would add 8 s to the held runs.
        self.assertLess(min(held_times), 2 * min(prompt_times) + 1.0,
                        "behind Nagle %s s, without %s s" % ([round(t, 2) for t in held_times],
                                                             [round(t, 2) for t in prompt_times]))


if __name__ == "__main__":
    import unittest
    unittest.main()
