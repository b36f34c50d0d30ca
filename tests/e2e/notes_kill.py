"""What the notes kill trials write and judge: a seeded notes.json, and which typed words and
which notes a notes.json holds.

  notes_kill.py seed <file> <count>            writes <count> notes of about 2.5 KB each
  notes_kill.py ids <file>                     the ids of the notes, one a line
  notes_kill.py judge <file> <typed> <killed>  the words typed at least 1 s before the kill
                                               (<typed>: "word end-time" lines; <killed>: the
                                               kill's time) that the file lacks, one a line
  notes_kill.py missing <file> <ids>           the ids of <ids> the file lacks, one a line
"""
import json
import sys

MARGIN_S = 1.0


def seed(path, count):
    body = ("Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor. " * 31)[:2400]
    notes = []
    for i in range(count):
        version = {"id": f"seed-{i}-v", "markdown": f"{body} {i}", "createdAt": 1_700_000_000_000 + i, "label": "Created", "kind": "created"}
        notes.append({"id": f"seed-{i}", "markdown": version["markdown"], "title": f"Seeded {i}", "createdAt": 1_700_000_000_000 + i,
                      "updatedAt": 1_700_000_000_000 + i, "versions": [version], "activeVersionId": version["id"]})
    with open(path, "w", encoding="utf-8") as out:
        json.dump(notes, out, indent=2)


def load(path):
    with open(path, encoding="utf-8") as source:
        return json.load(source)


def texts(notes):
    for note in notes:
        yield note.get("markdown", "")
        yield note.get("title") or ""
        for version in note.get("versions", []):
            yield version.get("markdown", "")
            yield version.get("title") or ""


def judge(path, typed_path, killed_path):
    with open(killed_path, encoding="utf-8") as source:
        killed = float(source.read().strip())
    words = []
    with open(typed_path, encoding="utf-8") as source:
        for line in source:
            word, ended = line.split()
            if float(ended) <= killed - MARGIN_S:
                words.append(word)
    stored = "\n".join(texts(load(path)))
    for word in words:
        if word not in stored:
            print(word)


def main(args):
    command = args[0]
    if command == "seed":
        seed(args[1], int(args[2]))
    elif command == "ids":
        for note in load(args[1]):
            print(note["id"])
    elif command == "judge":
        judge(args[1], args[2], args[3])
    elif command == "missing":
        present = {note["id"] for note in load(args[1])}
        with open(args[2], encoding="utf-8") as source:
            for line in source:
                if line.strip() and line.strip() not in present:
                    print(line.strip())
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
