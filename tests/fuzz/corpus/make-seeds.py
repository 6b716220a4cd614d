#!/usr/bin/env python3
"""Writes the fuzz targets' seed inputs into corpus/<target>/: real inputs of
each parser (a registry file the suite writes, the command lines of the jobs,
the sample invoice batch, a whole XMODEM download as the host sends it, ...),
in the form each target reads. Run from anywhere; rewrites the seeds."""
import pathlib

here = pathlib.Path(__file__).resolve().parent
sample = (here / "../../../tools/samples/elecinvc").resolve().read_bytes()


def seeds(target, items):
    folder = here / target
    folder.mkdir(exist_ok=True)
    for name, data in items.items():
        (folder / name).write_bytes(data)


def text(b):
    """A text field: its length byte first."""
    assert len(b) < 256
    return bytes([len(b)]) + b


# The registry file: every value form by hand (registry/settings.reg beside
# it is the file the suite wrote in a demo run, kept as it was).
forms = (b"REGEDIT4\r\n\r\n; every form\r\n[HKEY_LOCAL_MACHINE\\Software\\Tarq\\Settings]\r\n"
         b"@=\"default\"\r\n\"Path\"=\"C:\\\\Tarq \\\"quoted\\\"\"\r\n\"Count\"=dword:0000001e\r\n"
         b"\"Expand\"=hex(2):25,00,54,00\r\n\"Multi\"=hex(7):61,00,62,00,00,\\\r\n  00\r\n"
         b"\"Blob\"=hex:00,ff\r\n\"Odd\"=hex(b):01,02,03,04,05,06,07,08\r\n\"Empty\"=hex:\r\n"
         b"[hkey_local_machine\\software\\tarq\\SETTINGS]\r\n\"path\"=\"again\"\r\n")
seeds("registry", {"forms.reg": forms})

# Command lines of the jobs, as a scheduler passes them.
seeds("command_line", {
    "invoice.txt": b"/INVOICE /U /D /MP:1 /MN:555-1234 /CN:zel01 /CP:secret /IP:C:\\IMPORT /AP:C:\\ARCHIVE",
    "order.txt": b"/PO /U /MP:2 /MN:555-1234 /CN:ZEL01 /SF:\"C:\\OUT\\ordrpc01.txt\" /AP:C:\\SENT\\",
    "hostfile.txt": b"/HOSTFILE /U /MP:1.5 /HN:555-9876 /HW:pass /HF:PRICES.ZIP /HP:\"C:\\Host Files\"",
    "dironly.txt": b"/L /MP:-3 /MN:5551234 /CN:zel01",
})

# SplitText (table places, quoting off bit, delimiter, quote, text), then
# SplitArgs (separator, quote, text).
seeds("split_text", {
    "command-line.bin": bytes([21, 0]) + b" \"" + text(b"/INVOICE /IP:\"C:\\My Files\" /U")
    + b",\"" + text(b"\"C:\\IMPORT\\elecinvc.txt\",C:\\IMPORT\\x.txt,/WU"),
    "tabs.bin": bytes([5, 1]) + b"\t'" + text(b"a\tb\t'c\td'\te\tf\tg") + b"|'" + text(b"1|2|3|4|5|6|7|8|9|10|11|12"),
})

# Received invoice batches: as linend leaves them, as the host sends them,
# and padded to whole blocks by the XMODEM sender.
crlf = sample.replace(b"\n", b"\r\n")
padded = crlf + b"\x1a" * (-len(crlf) % 128)
seeds("split_invoices", {"batch-crlf.txt": crlf, "batch-lf.txt": sample, "batch-padded.txt": padded,
                         "batch-cr.txt": sample.replace(b"\n", b"\r")})


def frame(number, data):
    data = data.ljust(128, b"\x1a")
    return bytes([1, number % 256, 255 - number % 256]) + data + bytes([sum(data) % 256])


def chunk(data, on_reply=True, delay=0):
    return bytes([0x80 if on_reply else delay]) + text(data)


def download(file, noise=b""):
    frames = [frame(i + 1, file[at:at + 128]) for i, at in enumerate(range(0, len(file), 128))]
    out = b""
    for f in frames:  # a frame is more than a text field holds: two halves
        out += chunk(f[:100]) + chunk(f[100:], on_reply=False, delay=1)
    return out + noise + chunk(b"\x04") + chunk(b"\x04")


seeds("xmodem_receive", {
    "three-blocks.bin": download(crlf[:300]),
    "noise-eot.bin": download(crlf[:256], noise=chunk(b"\x04", on_reply=False, delay=20)),
    "lead-noise.bin": chunk(b"\r\nREADY\r\n", on_reply=False, delay=5) + download(crlf[:128]),
})

# Events of the serial control: event index, failing members, lines (trace
# box, CTS), the first bytes, when the rest arrives, the rest.
seeds("comm_events", {
    "framed.bin": bytes([1, 0, 1]) + text(b"noise\x010100\x02ORDER") + bytes([5]) + b"\x010100\x02MORE",
    "ring.bin": bytes([5, 0, 1]) + text(b"RING\r\n") + bytes([0]),
    "cts.bin": bytes([2, 0, 3]) + text(b"") + bytes([0]),
})

# Windows paths, as the jobs and the suite's settings give them.
seeds("windows_path", {
    "import.txt": b"C:\\IMPORT\\elecinvc.txt",
    "rooted.txt": b"\\ARCHIVE\\elecinvc240315_0602.txt",
    "relative.txt": b"old\\..\\..\\IMPORT\\10231.inv",
    "drive-relative.txt": b"d:orders\\ordrpc01.txt",
    "z.txt": b"Z:\\usr\\bin\\unzip",
    "unc.txt": b"\\\\server\\share\\file",
    "slashes.txt": b"c:/Import/OLD/./a.inv",
})
