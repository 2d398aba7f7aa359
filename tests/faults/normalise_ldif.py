"""Reads ldapsearch -LLL -o ldif-wrap=no output and writes it sorted (entries by DN, values by
attribute), without the attributes whose values differ between two runs of the same rows."""
import sys

VOLATILE = {
    "whencreated", "whenchanged", "usncreated", "usnchanged", "objectguid", "objectsid",
    "pwdlastset", "userpassword", "unicodepwd", "entrycsn", "entryuuid", "createtimestamp",
    "modifytimestamp", "msexchmailboxguid", "ntsecuritydescriptor", "msexchmailboxsecuritydescriptor",
    "lastlogon", "badpasswordtime",
}

entries = []
for block in sys.stdin.read().split("\n\n"):
    lines = [l for l in block.splitlines() if l and not l.startswith("#")]
    if not lines:
        continue
    dn = lines[0]
    attrs = sorted(l for l in lines[1:] if l.split(":", 1)[0].lower() not in VOLATILE)
    entries.append((dn.lower(), dn, attrs))
for _, dn, attrs in sorted(entries):
    print(dn)
    for a in attrs:
        print(a)
    print()
