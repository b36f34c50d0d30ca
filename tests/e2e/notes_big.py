"""The notes.json of the long-note trials, and where typed keys went.

  notes_big.py seed <file> <kilobytes>   a pinned short note ("short") and an unpinned long one
                                         ("long", about <kilobytes> KB ending in LAST_LINE)
  notes_big.py tail <file>               the long note's text after LAST_LINE, then a line with
                                         whatever the short note holds after SHORT_BODY
"""
import json
import sys

LAST_LINE = "Last line of the note"
SHORT_BODY = "A short note"


def long_markdown(kilobytes):
    def section(i):
        return "\n\n".join([
            f"## Section {i}",
            f"Paragraph {i} with **bold**, *italic* and a [link](https://example.com/{i}) among plain words that fill the line.",
            f"- item one of {i}\n- item two with `code`\n  - nested item",
            f"- [ ] task {i}\n- [x] done {i}",
        ])
    parts, size, i = [], 0, 0
    while size < kilobytes * 1024:
        parts.append(section(i))
        size += len(parts[-1]) + 2
        i += 1
    return "# Long note\n\n" + "\n\n".join(parts) + "\n\n" + LAST_LINE


def note(note_id, markdown, title, at, pinned):
    version = {"id": f"{note_id}-v", "markdown": markdown, "createdAt": at, "label": "Created", "kind": "created"}
    record = {"id": note_id, "markdown": markdown, "title": title, "createdAt": at, "updatedAt": at,
              "versions": [version], "activeVersionId": version["id"]}
    if pinned:
        record["pinnedAt"] = at
    return record


def seed(path, kilobytes):
    at = 1_700_000_000_000
    notes = [note("short", SHORT_BODY, "Short", at, True), note("long", long_markdown(kilobytes), "Long", at + 1, False)]
    with open(path, "w", encoding="utf-8") as out:
        json.dump(notes, out, indent=2)


def after(text, marker):
    at = text.rfind(marker)
    return text[at + len(marker):] if at >= 0 else f"<{marker!r} is gone>"


def tail(path):
    with open(path, encoding="utf-8") as source:
        notes = {record["id"]: record for record in json.load(source)}
    print(after(notes["long"]["markdown"], LAST_LINE).strip())
    print(after(notes["short"]["markdown"], SHORT_BODY).strip())


if __name__ == "__main__":
    if sys.argv[1] == "seed":
        seed(sys.argv[2], int(sys.argv[3]))
    elif sys.argv[1] == "tail":
        tail(sys.argv[2])
    else:
        sys.exit(f"unknown command {sys.argv[1]}")
