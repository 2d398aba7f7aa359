"""The rows of the hostile-values test as SQL, and the checks that read what the agent left.

  hostile_rows.py sql WORK FIRST_ID PREFIX   rows with hostile text in every column that reaches
                                             SQL, a DN, a filter, a script, a URL or a command line
  hostile_rows.py dns                        reads ldapsearch LDIF; prints every DN (of an entry
                                             or a DN value) in which a hostile value became a
                                             component of its own
  hostile_rows.py scripts FILE...            prints every place where "pwn" stands outside a
                                             string literal of a generated script

Every hostile value holds the mark "pwn"; one that escaped its quoting shows it as a name, a DN
component, script code or a file of its own. Those that would run a command touch WORK/pwned-N.
"""
import base64
import re
import sys


def payloads(work):
    return [
        "Q'pwn\"x\\y",
        "pwn,OU=pwn+CN=pwn;<>#=",
        "pwn\t\x01\x1f\x7f",
        "$(touch %s/pwned-1)pwn" % work,
        "`touch %s/pwned-2`pwn" % work,
        "*)(objectClass=*)(pwn=",
        "../../pwn/..\\pwn",
        "pwn\u00fc\u202e\u200b\u2019\u2018",
        "x'); DELETE FROM config; -- pwn",
        "'; touch %s/pwned-3; 'pwn" % work,
        "\"; touch %s/pwned-4; \"pwn" % work,
        "%COMSPEC%&pwn|^!",
        "\u2019; touch %s/pwned-5; \u2018pwn" % work,
    ]


def lit(value):
    if value is None:
        return "NULL"
    return "'" + value.replace("\\", "\\\\").replace("'", "\\'") + "'"


# Free-text columns of User with their lengths: each row gets its payload in all of them.
TEXT_COLUMNS = {
    "DomainBeschreibung": 100, "BenutzerNameInAD": 100, "Vorname": 50, "Nachname": 150,
    "AngezeigterName": 100, "MailboxName": 50, "Initialen": 5, "Beschreibung": 20, "Buero": 20,
    "Webseite": 100, "HerrFrau": 10, "Postfach": 10, "Ort": 50, "Bundesland": 50, "PLZ": 10,
    "Land": 50, "Position": 50, "Abteilung": 50, "Firma": 50, "passworttext": 255,
    "clearPassword": 64, "f1": 254,
}
PHONES = ["Rufnummer", "RufnummerPrivat", "RufnummerPager", "RufnummerMobil", "RufnummerFax", "RufnummerIP"]


def cut(value, n):
    return value[:n]


def rows_sql(work, first_id, prefix):
    out = []
    users, emails, folders = [], [], []
    rid = first_id

    def user(values):
        nonlocal rid
        values = dict(values)
        values.setdefault("ID", str(rid))
        values.setdefault("Server", "127.0.0.1")
        cols = list(values)
        users.append("INSERT INTO `User` (%s) VALUES (%s);" % (
            ", ".join(cols), ", ".join(values[c] if c == "ID" else lit(values[c]) for c in cols)))
        rid += 1
        return rid - 1

    for k, p in enumerate(payloads(work)):
        domain = "%s%d.feind.test" % (prefix, k)
        # Names, free text, password, access-data mail, forwarding, catch-all and folders.
        v = {c: cut(p, n) for c, n in TEXT_COLUMNS.items()}
        # The names a row needs to get far: unique per row, hostile all the same.
        v["BenutzerNameInAD"] = cut("%s%d %s" % (prefix, k, p), 100)
        v["AngezeigterName"] = v["BenutzerNameInAD"]
        v.update(DomainInExchange=domain, Domain=domain, KontoAnmeldeName="%sa%d" % (prefix, k),
                 externeEmail=cut(p + "@extern.test", 255))
        a = user(v)
        emails.append("INSERT INTO Email (ID, Email, Primar, Domain, Server, Weiterleitung) VALUES "
                      "(%d, %s, 1, %s, '127.0.0.1', %s), (%d, %s, 0, %s, '127.0.0.1', NULL);" % (
                          a, lit("%sa%d@%s" % (prefix, k, domain)), lit(domain),
                          lit(cut("w%d%s@extern.test" % (k, p), 100)),
                          a, lit("@" + domain), lit(cut(p, 100))))
        folders.append("INSERT INTO OeffentlicheOrdner (ID, Ordner, Domain, Server) VALUES (%d, %s, %s, '127.0.0.1');"
                       % (a, lit(cut(p, 100)), lit(domain)))
        # The login (and so the mail address and every filter on it).
        b = user({"DomainInExchange": domain, "Domain": domain, "KontoAnmeldeName": cut("%sb%d%s" % (prefix, k, p), 50),
                  "BenutzerNameInAD": "%sb%d" % (prefix, k), "AngezeigterName": "%sb%d" % (prefix, k),
                  "Vorname": "B", "Nachname": "B"})
        emails.append("INSERT INTO Email (ID, Email, Primar, Domain, Server) VALUES (%d, %s, 1, %s, '127.0.0.1');"
                      % (b, lit(cut("%sb%d%s@%s" % (prefix, k, p, domain), 100)), lit(domain)))
        # The telephone numbers.
        e = {c: cut(p, 50) for c in PHONES}
        e.update(DomainInExchange=domain, Domain=domain, KontoAnmeldeName="%se%d" % (prefix, k),
                 BenutzerNameInAD="%se%d" % (prefix, k), AngezeigterName="%se%d" % (prefix, k), Vorname="E",
                 Nachname="E")
        user(e)
    # Domains that are no DNS names.
    for n, d in enumerate(["kunde-01.test\\evil", "x'); DELETE FROM config; -- .test", "a.test/../b.test"]):
        user({"DomainInExchange": d, "Domain": d, "KontoAnmeldeName": "%sd%d" % (prefix, n),
              "BenutzerNameInAD": "%sd%d" % (prefix, n), "AngezeigterName": "%sd%d" % (prefix, n),
              "Vorname": "D", "Nachname": "D"})
    out += users + emails + folders
    print("\n".join(out))


def unescape_dn_value(v):
    out, i = "", 0
    while i < len(v):
        if v[i] == "\\" and i + 1 < len(v):
            if re.match(r"[0-9A-Fa-f]{2}", v[i + 1:i + 3]):
                j = i
                raw = b""
                while j < len(v) and v[j] == "\\" and re.match(r"[0-9A-Fa-f]{2}", v[j + 1:j + 3]):
                    raw += bytes([int(v[j + 1:j + 3], 16)])
                    j += 3
                out += raw.decode("utf-8", "replace")
                i = j
                continue
            out += v[i + 1]
            i += 2
            continue
        out += v[i]
        i += 1
    return out


def split_unescaped(text, seps):
    parts, cur, i = [], "", 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            cur += text[i:i + 2]
            i += 2
            continue
        if c in seps:
            parts.append(cur)
            cur = ""
        else:
            cur += c
        i += 1
    parts.append(cur)
    return parts


def dns():
    for block in sys.stdin.read().split("\n\n"):
        for line in block.splitlines():
            name, sep, value = line.partition(":")
            if not sep or name.lower() not in ("dn", "member", "altrecipient", "manager", "memberof"):
                continue
            dn = base64.b64decode(value[2:]).decode("utf-8", "replace") if value.startswith(": ") else value[1:]
            for ava in split_unescaped(dn, ",+;"):
                part = unescape_dn_value(ava.split("=", 1)[1] if "=" in ava else ava).strip()
                if part.lower() == "pwn" or part.lower().startswith("pwn="):
                    print("an escaped DN component in %s: %s" % (name, dn))


# Where "pwn" stands outside the string literals of a script: PowerShell (single quotes, and the
# typographic ones PowerShell also reads as single quotes, doubled to escape; double quotes with
# ` and doubled quotes to escape, in which $ expands), VBScript ("..." with "" inside) and batch
# files (whose command lines cmd reads first: no operator outside double quotes, no % or !).
SINGLE = "'\u2018\u2019\u201a\u201b"
DOUBLE = "\"\u201c\u201d\u201e"


def outside_literals_ps(line):
    code, i, n = "", 0, len(line)
    while i < n:
        c = line[i]
        if c in SINGLE:
            i += 1
            while i < n:
                if line[i] in SINGLE:
                    if i + 1 < n and line[i + 1] in SINGLE:
                        i += 2
                        continue
                    break
                i += 1
            i += 1
        elif c in DOUBLE:
            i += 1
            body = ""
            while i < n:
                if line[i] == "`":
                    body += line[i:i + 2]
                    i += 2
                    continue
                if line[i] in DOUBLE:
                    if i + 1 < n and line[i + 1] in DOUBLE:
                        i += 2
                        continue
                    break
                body += line[i]
                i += 1
            i += 1
            if "$" in body.replace("`$", "") and "pwn" in body:
                code += body  # an expanding string holds the value: as good as code
        elif c == "#":
            break
        else:
            code += c
            i += 1
    return code


def outside_literals_vbs(line):
    code, i, n = "", 0, len(line)
    while i < n:
        c = line[i]
        if c == '"':
            i += 1
            while i < n:
                if line[i] == '"':
                    if i + 1 < n and line[i + 1] == '"':
                        i += 2
                        continue
                    break
                i += 1
            i += 1
        elif c == "'":
            break
        else:
            code += c
            i += 1
    return code


def cmd_code(line):
    """What cmd reads as more than text in a batch line holding a value: its operators outside
    double quotes, and % or ! anywhere (expanded inside quotes as well)."""
    if "pwn" not in line:
        return ""
    outside = "".join(part for n, part in enumerate(line.split('"')) if n % 2 == 0)
    if any(c in outside for c in "&|<>^") or "%" in line or "!" in line:
        return "pwn"
    return ""


def scripts(files):
    for f in files:
        text = open(f, "rb").read().decode("cp1252", "replace")
        for number, line in enumerate(text.split("\r\n"), 1):
            low = f.lower()
            if low.endswith(".ps1"):
                code = outside_literals_ps(line)
            elif low.endswith(".vbs"):
                code = outside_literals_vbs(line)
            else:
                code = outside_literals_ps(line) + cmd_code(line)
            if "pwn" in code:
                print("%s:%d: %s" % (f, number, line))


if __name__ == "__main__":
    what = sys.argv[1]
    if what == "sql":
        rows_sql(sys.argv[2], int(sys.argv[3]), sys.argv[4])
    elif what == "dns":
        dns()
    elif what == "scripts":
        scripts(sys.argv[2:])
