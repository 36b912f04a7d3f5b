#!/usr/bin/env python3
"""Makes resources/talents/talent-lines.txt from the talent fact tables.

    tools/make_talent_lines.py DATA_DIR OUT_FILE

DATA_DIR holds talents-era.tsv and talents-forever.tsv (one talent a row:
id, class, tree, grid place, ranks, spells, name, prerequisites). What the
tables lack is supplied here: the gates and their groups (5 points a row,
counted in the rows of the tree above the talent), the two known icon numbers,
our own short descriptions, and the ready builds, each laid out by a fixed
greedy walk that the talent rules allow, with its build code.
"""
import sys

LETTERS = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
CLASSES = [
    ("DRUID", "Druid"), ("HUNTER", "Hunter"), ("MAGE", "Mage"),
    ("PALADIN", "Paladin"), ("PRIEST", "Priest"), ("ROGUE", "Rogue"),
    ("SHAMAN", "Shaman"), ("WARLOCK", "Warlock"), ("WARRIOR", "Warrior"),
]
ROWS = 7
ICONS = {762: 136006, 761: 136063}
DESCRIPTIONS = {
    762: "Wrath casts faster.",
}

# Era builds: (class, id, name, main tree, at max level, description)
ERA_BUILDS = [
    ("DRUID", "druid-feral", "Feral leveling", 2, 0, "Cat form for quick kills, bear form when things go wrong."),
    ("DRUID", "druid-balance", "Balance leveling", 1, 0, "Spells from range, with healing between fights."),
    ("DRUID", "druid-resto60", "Restoration at level 60", 3, 1, "A healer for groups and raids."),
    ("HUNTER", "hunter-bm", "Beast Mastery leveling", 1, 0, "A strong pet does most of the work."),
    ("HUNTER", "hunter-mm", "Marksmanship leveling", 2, 0, "Shots from range while the pet holds the enemy."),
    ("HUNTER", "hunter-surv", "Survival leveling", 3, 0, "Traps and melee tricks for tight spots."),
    ("HUNTER", "hunter-mm60", "Marksmanship at level 60", 2, 1, "Ranged damage for groups and raids."),
    ("MAGE", "mage-frost", "Frost leveling", 3, 0, "Slow enemies and kill them before they reach you."),
    ("MAGE", "mage-fire", "Fire leveling", 2, 0, "Big fire spells for fast kills."),
    ("MAGE", "mage-aoe", "Frost area leveling", 3, 0, "Gather many enemies and freeze them together."),
    ("MAGE", "mage-fire60", "Fire at level 60", 2, 1, "Fire damage for groups and raids."),
    ("PALADIN", "paladin-ret", "Retribution leveling", 3, 0, "Two-handed weapon damage with steady self-healing."),
    ("PALADIN", "paladin-prot", "Protection leveling", 2, 0, "Holds many enemies at once and wears them down."),
    ("PALADIN", "paladin-holy60", "Holy at level 60", 1, 1, "A healer for groups and raids."),
    ("PRIEST", "priest-shadow", "Shadow leveling", 3, 0, "Damage over time from range, with little downtime."),
    ("PRIEST", "priest-holy", "Holy leveling (healer)", 2, 0, "Heals groups while levelling."),
    ("PRIEST", "priest-holy60", "Holy at level 60", 2, 1, "A healer for groups and raids."),
    ("ROGUE", "rogue-combat", "Combat leveling", 2, 0, "Steady melee damage that suits most fights."),
    ("ROGUE", "rogue-assa", "Assassination leveling", 1, 0, "Poisons and finishing moves for quick kills."),
    ("ROGUE", "rogue-sub", "Subtlety leveling", 3, 0, "Stealth openers and control."),
    ("ROGUE", "rogue-combat60", "Combat at level 60", 2, 1, "Melee damage for groups and raids."),
    ("SHAMAN", "shaman-enh", "Enhancement leveling", 2, 0, "Weapon damage with totems at your side."),
    ("SHAMAN", "shaman-ele", "Elemental leveling", 1, 0, "Spell damage from range."),
    ("SHAMAN", "shaman-resto60", "Restoration at level 60", 3, 1, "A healer for groups and raids."),
    ("WARLOCK", "warlock-aff", "Affliction leveling", 1, 0, "Curses and drains that keep you going."),
    ("WARLOCK", "warlock-demo", "Demonology leveling", 2, 0, "A sturdy demon at your side."),
    ("WARLOCK", "warlock-destro60", "Destruction at level 60", 3, 1, "Direct spell damage for groups and raids."),
    ("WARRIOR", "warrior-arms", "Arms leveling", 1, 0, "Two-handed weapon damage."),
    ("WARRIOR", "warrior-fury", "Fury leveling", 2, 0, "Fast attacks that build rage."),
    ("WARRIOR", "warrior-prot", "Protection leveling", 3, 0, "A shield and the staying power to tank."),
    ("WARRIOR", "warrior-fury60", "Fury at level 60", 2, 1, "Melee damage for groups and raids."),
]

# Forever builds: (class, name, main tree, ordered)
FOREVER_BUILDS = [
    ("DRUID", "Balance leveling", 1, 1), ("DRUID", "Feral leveling", 2, 1),
    ("DRUID", "Restoration leveling", 3, 1),
    ("HUNTER", "Beast Mastery leveling", 1, 0), ("HUNTER", "Marksmanship leveling", 2, 0),
    ("HUNTER", "Survival leveling", 3, 1),
    ("MAGE", "Arcane leveling", 1, 0), ("MAGE", "Fire leveling", 2, 0), ("MAGE", "Frost leveling", 3, 0),
    ("PALADIN", "Protection leveling", 2, 0), ("PALADIN", "Protection leveling 2", 2, 1),
    ("PALADIN", "Retribution leveling", 3, 1),
    ("PRIEST", "Discipline healer leveling 40-60", 1, 1), ("PRIEST", "Holy leveling", 2, 1),
    ("PRIEST", "Shadow leveling 40-60", 3, 1),
    ("ROGUE", "Assassination leveling", 1, 1), ("ROGUE", "Combat leveling", 2, 1),
    ("ROGUE", "Subtlety leveling", 3, 1),
    ("SHAMAN", "Elemental leveling", 1, 1), ("SHAMAN", "Enhancement leveling", 2, 1),
    ("SHAMAN", "Enhancement mana focus leveling", 2, 1), ("SHAMAN", "Restoration leveling", 3, 1),
    ("WARLOCK", "Affliction drain life leveling", 1, 1), ("WARLOCK", "Demonology shadow leveling", 2, 1),
    ("WARLOCK", "Destruction leveling", 3, 1),
    ("WARRIOR", "Arms leveling", 1, 1), ("WARRIOR", "Fury leveling", 2, 1),
    ("WARRIOR", "Protection leveling", 3, 1),
]
FOREVER_SITE = "generated"

LEFT_OUT = [
    ("HUNTER", "Beast Mastery leveling", "50 points, not 51"),
    ("PALADIN", "Holy leveling",
     "the research has no name for some points (the layout leaves out Oath of Light and Boundless Light and 3 points "
     "that cannot be split between them)"),
    ("PALADIN", "Holy leveling",
     "the research has no name for some points (the research has no name for 3 points (rank 2 could belong to "
     "Boundless Light or Oath of Light))"),
    ("PRIEST", "Discipline leveling 1-39", "30 points, not 51"),
    ("WARRIOR", "Fury leveling",
     "the research has no name for some points (the layout leaves out Reckless Swings and Improved Whirlwind and 3 "
     "points that cannot be split between them)"),
]


def read_table(path):
    with open(path, encoding="utf-8", newline="\n") as f:
        rows = f.read().split("\n")
    head = rows[0].split("\t")
    out = []
    for line in rows[1:]:
        if not line:
            continue
        cells = line.split("\t")
        r = dict(zip(head, cells))
        t = {
            "id": int(r["talent_id"]), "cls": r["class"], "tree": int(r["tree_index"]),
            "tree_name": r["tree_name"], "row": int(r["row"]), "col": int(r["col"]),
            "ranks": int(r["max_rank"]), "spell": int(r["spell_ids"].split(",")[0]),
            "spells": set(int(x) for x in r["spell_ids"].split(",")),
            "name": r["name"], "arrows": [],
        }
        if r["prereq_talent_id"]:
            ids = r["prereq_talent_id"].split(",")
            ranks = r["prereq_rank"].split(",")
            t["arrows"] = [(int(a), int(b)) for a, b in zip(ids, ranks)]
        for ch in t["name"]:
            if ch in "|\n\r":
                raise SystemExit("bad character in name %r" % t["name"])
        out.append(t)
    return out


def check(a, b):
    v = 0
    for byte in a.encode("utf-8"):
        v = (v * 31 + byte) & 0xFFFF
    return "%04x" % v


def clean_name(name):
    if not name:
        return "Plan"
    return name.replace(":", " ").replace("|", " ").replace("\n", " ")


class Klass:
    def __init__(self, token, name, talents):
        self.token = token
        self.name = name
        self.trees = []  # (name, [talent dicts in t-line order])
        for tree in (1, 2, 3):
            ts = sorted([t for t in talents if t["tree"] == tree], key=lambda t: (t["row"], t["col"]))
            if not ts:
                raise SystemExit("%s has no tree %d" % (token, tree))
            for i, t in enumerate(ts):
                t["index"] = i
            self.trees.append((ts[0]["tree_name"], ts))
        self.by_id = {t["id"]: t for _, ts in self.trees for t in ts}
        self.gates = {}   # id -> [(group, points)]
        self.groups = {}  # group -> [ids]

    def point_ok(self, tid, tally):
        t = self.by_id[tid]
        if tally.get(tid, 0) >= t["ranks"]:
            return False
        for group, points in self.gates.get(tid, []):
            if sum(tally.get(i, 0) for i in self.groups.get(group, [])) < points:
                return False
        if t["arrows"] and not any(tally.get(a, 0) >= r for a, r in t["arrows"]):
            return False
        return True

    def layout(self, main, second):
        """51 points: up to 31 deep into the main tree (always the highest
        row open, then the leftmost), then the second tree, then the third."""
        order = [main, second] + [x for x in (0, 1, 2) if x not in (main, second)]
        caps = {main: 31, second: 51, order[2]: 51}
        tally, points, spent = {}, [], {0: 0, 1: 0, 2: 0}
        while len(points) < 51:
            took = False
            for tree in order:
                if spent[tree] >= caps[tree]:
                    continue
                open_ = [t for t in self.trees[tree][1] if self.point_ok(t["id"], tally)]
                if not open_:
                    continue
                t = max(open_, key=lambda t: (t["row"], -t["col"]))
                tally[t["id"]] = tally.get(t["id"], 0) + 1
                points.append(t["id"])
                spent[tree] += 1
                took = True
                break
            if not took:
                raise SystemExit("%s: no layout of 51 points" % self.token)
        return points

    def code(self, tag, name, points):
        chars = ""
        for p in points:
            t = self.by_id[p]
            chars += str(t["tree"]) + LETTERS[t["index"]]
        head = ":".join([tag, self.token, clean_name(name), chars])
        return head + ":" + check(head, None)


def game_lines(word, tag, talents, era_known, builds):
    lines = ["game|%s|%s|10|60|51|%s" % (word, tag, LETTERS)]
    row_group = 12701
    for ci, (token, display) in enumerate(CLASSES):
        k = Klass(token, display, [t for t in talents if t["cls"] == token])
        # Gates: era counts every point of the tree; forever counts the rows
        # above the talent in its tree, and the whole tree for the last row.
        for tree in range(3):
            ts = k.trees[tree][1]
            if word == "era":
                k.groups[tree + 1] = [t["id"] for t in ts]
                for t in ts:
                    if t["row"] > 0:
                        k.gates[t["id"]] = [(tree + 1, 5 * t["row"])]
            else:
                whole = 11000 + 10 * (ci + 1) + tree + 1
                k.groups[whole] = [t["id"] for t in ts]
                for row in range(1, 6):
                    if row_group == 12822:
                        row_group += 1
                    k.groups[row_group] = [t["id"] for t in ts if t["row"] < row]
                    for t in ts:
                        if t["row"] == row:
                            k.gates[t["id"]] = [(row_group, 5 * row)]
                    row_group += 1
                for t in ts:
                    if t["row"] == 6:
                        k.gates[t["id"]] = [(whole, 30)]
        lines.append("class|%s|%s|%d" % (token, display, ROWS))
        for tree in range(3):
            name, ts = k.trees[tree]
            lines.append("tree|%d|%s" % (tree + 1, name))
            for t in ts:
                if word == "era":
                    desc = DESCRIPTIONS.get(t["id"], "")
                else:
                    # A talent whose name and spells the era class does not have.
                    names, spells = era_known[token]
                    new = t["name"] not in names and not (t["spells"] & spells)
                    desc = "New in WoW Forever." if new else ""
                lines.append("t|%d|%d|%d|%d|%d|%d|%d|%s|%s" % (
                    t["id"], t["tree"], t["row"], t["col"], t["ranks"], ICONS.get(t["id"], 0), t["spell"],
                    t["name"], desc))
        for tree in range(3):
            for t in k.trees[tree][1]:
                for a, r in t["arrows"]:
                    lines.append("p|%d|%d|%d" % (t["id"], a, r))
        for tree in range(3):
            for t in k.trees[tree][1]:
                for g, p in k.gates.get(t["id"], []):
                    lines.append("g|%d|%d|%d" % (t["id"], g, p))
        for g in sorted(k.groups):
            lines.append("m|%d|%s" % (g, " ".join(str(i) for i in k.groups[g])))
        seen_main = {}
        for b in [b for b in builds if b["cls"] == token]:
            main = b["tree"] - 1
            nth = seen_main.get(main, 0)
            seen_main[main] = nth + 1
            others = [x for x in (0, 1, 2) if x != main]
            points = k.layout(main, others[nth % 2])
            lines.append("b|%s|%d|%d|%d|%s|%s|%s" % (
                b["id"], b["tree"], b["ordered"], b["max"], b["name"], b["desc"], k.code(tag, b["name"], points)))
            lines.append("bp|" + " ".join(str(p) for p in points))
        for cls, name, reason in LEFT_OUT:
            if word == "forever" and cls == token:
                lines.append("x|%s|%s|%s" % (cls, name, reason))
    return lines


def main():
    if len(sys.argv) != 3:
        raise SystemExit("usage: make_talent_lines.py DATA_DIR OUT_FILE")
    data, out = sys.argv[1], sys.argv[2]
    era = read_table(data + "/talents-era.tsv")
    forever = read_table(data + "/talents-forever.tsv")
    era_known = {token: ({t["name"] for t in era if t["cls"] == token},
                         set().union(*[t["spells"] for t in era if t["cls"] == token])) for token, _ in CLASSES}
    era_builds = [{"cls": c, "id": i, "name": n, "tree": tr, "ordered": 1, "max": m, "desc": d}
                  for c, i, n, tr, m, d in ERA_BUILDS]
    forever_builds = [{"cls": c, "id": "public-%s-%s-%s" % (c.lower(), n.lower().replace(" ", "-"), FOREVER_SITE),
                       "name": n, "tree": tr, "ordered": o, "max": 0, "desc": ""}
                      for c, n, tr, o in FOREVER_BUILDS]
    lines = game_lines("era", "QV1", era, era_known, era_builds)
    lines += game_lines("forever", "QV2", forever, era_known, forever_builds)
    with open(out, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
