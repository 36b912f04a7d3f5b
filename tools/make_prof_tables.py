#!/usr/bin/python3
"""Writes the two profession tables Dovrane Kiv carries,
resources/professions/professions-classic.lua and professions-forever.lua,
from the fact tables in a data folder (recipes-era.tsv, item-names-era.tsv,
fishing-era.tsv).

    tools/make_prof_tables.py DATA_DIR OUT_DIR

Only facts are carried. Where no fact is at hand the table holds nothing
rather than a made-up figure:
  * no item prices (the planner takes auction prices, else it has none);
  * no gathering nodes except the Copper Vein row whose values are known;
  * fishing zones carry their base skill only (no map ids, no levels, except
    Dun Morogh);
  * the WoW Forever table is the Classic Era table with WoW Forever's rank
    gates; every recipe is marked learnDerived, and "forever".checked is 0, so
    the planner says its colours are Classic values.
Running it twice on the same input gives byte-identical files.
"""
import csv
import hashlib
import os
import sys

ORDER = ["Mining", "Herbalism", "Skinning", "Tailoring", "Leatherworking", "Blacksmithing",
         "Engineering", "Alchemy", "Enchanting", "First Aid", "Cooking", "Fishing"]
SECONDARY = ["Cooking", "First Aid", "Fishing"]
KIND = {"Mining": "gathering", "Herbalism": "gathering", "Skinning": "gathering", "Fishing": "fishing"}
RANK_NAMES = ["Apprentice", "Journeyman", "Expert", "Artisan"]
RANK_MAX = [75, 150, 225, 300]
# Fees (copper) and character levels of the four training ranks.
RANKS = {
    "Mining": ([10, 500, 4500, 50000], [0, 10, 20, 35]),
    "Herbalism": ([10, 500, 5000, 50000], [0, 10, 20, 35]),
    "Skinning": ([10, 500, 5000, 50000], [0, 0, 0, 35]),
    "Tailoring": ([10, 450, 4500, 50000], [5, 10, 20, 0]),
    "Leatherworking": ([10, 500, 5000, 50000], [5, 10, 20, 35]),
    "Blacksmithing": ([9, 450, 4500, 50000], [5, 10, 20, 35]),
    "Engineering": ([10, 450, 4500, 45000], [5, 10, 20, 35]),
    "Alchemy": ([10, 450, 5000, 45000], [5, 10, 20, 35]),
    "Enchanting": ([10, 500, 5000, 0], [5, 10, 20, 35]),
    "First Aid": ([100, 500, 10000, 0], [0, 0, 0, 40]),
    "Cooking": ([100, 500, 10000, 0], [0, 10, 0, 35]),
    "Fishing": ([100, 500, 10000, 0], [0, 0, 20, 35]),
}
TOOLS = {"Mining": [2901], "Skinning": [7005], "Blacksmithing": [5956], "Fishing": [6256]}
TOOL_NAMES = {5956: "Blacksmith Hammer", 6256: "Fishing Pole", 2901: "Mining Pick", 7005: "Skinning Knife"}
# Rows of removed or unused recipes are left out.
DROP_FLAGS = {"not-in-1.15.8-list", "placeholder-colours"}
SOURCE = {"auto": "auto", "trainer": "trainer", "vendor": "vendor", "drop": "drop", "quest": "quest",
          "recipe_item": ""}

COPPER_VEIN = {
    "name": "Copper Vein", "learn": 0, "yellow": 25, "green": 50, "grey": 100, "usable": True,
    "ore": ["Copper Ore", "Rough Stone"], "oreIds": [2770, 2835],
    "zones": [{"name": "Dun Morogh", "map": 1426, "minLevel": 1, "maxLevel": 10, "count": 158}],
}
GATHER_TEXT = {
    "Herbalism": {"verb": "Pick", "where": "the fields", "tip": "turn on Find Herbs so herbs show on your minimap."},
    "Skinning": {"verb": "Skin", "where": "the wilds", "tip": "kill and loot the beast first, then skin it."},
}
RARE_NODES = ["Dark Iron Deposit", "Gold Vein", "Incendicite Mineral Vein", "Lesser Bloodstone Deposit",
              "Silver Vein", "Truesilver Deposit"]


def read_tsv(path):
    with open(path, encoding="utf-8", newline="") as f:
        return list(csv.DictReader(f, delimiter="\t", quoting=csv.QUOTE_NONE))


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def lua_str(s):
    out = ['"']
    for ch in s:
        if ch == '"' or ch == "\\":
            out.append("\\" + ch)
        elif ch == "\n":
            out.append("\\n")
        elif ord(ch) < 32:
            out.append("\\%03d" % ord(ch))
        else:
            out.append(ch)
    out.append('"')
    return "".join(out)


def lua(value, indent):
    pad = "\t" * (indent + 1)
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, int):
        return str(value)
    if isinstance(value, float):
        return repr(value)
    if isinstance(value, str):
        return lua_str(value)
    if isinstance(value, list):
        if not value:
            return "{}"
        lines = ["{"]
        for i, v in enumerate(value, 1):
            lines.append("%s[%d] = %s," % (pad, i, lua(v, indent + 1)))
        lines.append("\t" * indent + "}")
        return "\n".join(lines)
    if isinstance(value, dict):
        if not value:
            return "{}"
        lines = ["{"]
        for k, v in value.items():
            key = "[%d]" % k if isinstance(k, int) else "[%s]" % lua_str(k)
            lines.append("%s%s = %s," % (pad, key, lua(v, indent + 1)))
        lines.append("\t" * indent + "}")
        return "\n".join(lines)
    raise TypeError(type(value))


def build(data_dir, forever):
    recipes_path = os.path.join(data_dir, "recipes-era.tsv")
    items_path = os.path.join(data_dir, "item-names-era.tsv")
    fishing_path = os.path.join(data_dir, "fishing-era.tsv")
    names = {}
    vendor = set()
    for row in read_tsv(items_path):
        iid = int(row["item_id"])
        names[iid] = row["name"]
        if row["sold_by_vendor"] == "1":
            vendor.add(iid)
    for iid, name in TOOL_NAMES.items():
        names.setdefault(iid, name)

    by_prof = {p: [] for p in ORDER}
    ores = set()
    for row in read_tsv(recipes_path):
        flags = set(f for f in row["flags"].split(",") if f)
        if flags & DROP_FLAGS:
            continue
        prof = row["profession"]
        rec = {"id": int(row["spell_id"]), "name": row["name"] or names.get(int(row["made_item_id"] or 0), ""),
               "learn": int(row["learn"]), "yellow": int(row["yellow"]), "green": int(row["green"]),
               "grey": int(row["grey"])}
        reagents = {}
        for part in row["reagents"].split(","):
            if part:
                item, count = part.split(":")
                reagents[int(item)] = int(count)
        rec["reagents"] = reagents
        if row["made_item_id"]:
            made = int(row["made_item_id"])
            rec["makes"] = made
            if made in names:
                rec["makesName"] = names[made]
            rec["count"] = int(row["made_count"] or 1)
        rec["source"] = SOURCE[row["source_kind"]]
        rec["fee"] = int(row["trainer_fee"]) if row["trainer_fee"] else 0
        if row["recipe_item_id"]:
            first = int(row["recipe_item_id"].split(",")[0])
            rec["recipeItem"] = first
            if first in names:
                rec["recipeName"] = names[first]
        if forever:
            rec["classicName"] = rec["name"]
            rec["learnDerived"] = True
        if prof == "Mining":
            rec["kind"] = "smelt"
            for item in reagents:
                if names.get(item, "").endswith(" Ore"):
                    ores.add(item)
        by_prof[prof].append(rec)

    fishing = []
    for row in read_tsv(fishing_path):
        if row["parent_area_id"]:
            continue  # sub-areas: the zone they lie in is listed
        zone = {"name": row["area_name"], "skill": int(row["min_skill"])}
        if row["area_name"] == "Dun Morogh":
            zone = {"name": "Dun Morogh", "map": 1426, "minLevel": 1, "skill": int(row["min_skill"])}
        fishing.append(zone)

    professions = {}
    for prof in ORDER:
        fees, levels = RANKS[prof]
        ranks = []
        for i, name in enumerate(RANK_NAMES):
            min_skill = [0, 50, 125, 200][i]
            if i == 3 and prof in SECONDARY:
                min_skill = 225
            rank = {"name": name, "max": RANK_MAX[i], "minSkill": min_skill, "minLevel": levels[i], "fee": fees[i],
                    "source": "trainer", "trainerSides": "AH"}
            if prof in ("First Aid", "Cooking", "Fishing") and name == "Expert":
                rank["source"] = "book"
            if prof in ("First Aid", "Cooking", "Fishing") and name == "Artisan":
                rank["source"] = "quest"
            if prof == "First Aid" and name == "Artisan":
                rank["trainerSides"] = "A"
            if prof == "Enchanting" and name == "Artisan":
                rank["source"] = ""
                rank["trainerSides"] = ""
                rank["hint"] = "Artisan Enchanting is not taught by the trainers in town."
            ranks.append(rank)
        kind = KIND.get(prof, "crafting")
        p = {"kind": kind, "verified": False, "ranks": ranks}
        if prof == "Mining":
            p["smelting"] = by_prof["Mining"]
            p["nodes"] = [COPPER_VEIN]
        elif kind == "crafting":
            p["recipes"] = by_prof[prof]
        if prof == "Fishing":
            p["zones"] = fishing
        if prof in TOOLS:
            p["tools"] = TOOLS[prof]
        if forever:
            crafted = len(by_prof.get(prof, []))
            p["forever"] = {"checked": 0, "learnDerived": crafted}
            if kind == "crafting":
                gates = [(50, 10, 150), (125, 20, 225), (200, 35, 300)]
            else:
                gates = [(50, 0, 150), (125, 10, 225), (200, 25, 300)]
            p["foreverGates"] = {n: {"skill": g[0], "level": g[1], "cap": g[2]}
                                 for n, g in zip(RANK_NAMES[1:], gates)}
        professions[prof] = p

    items = {}
    for iid in sorted(names):
        if not names[iid]:
            continue
        item = {"name": names[iid]}
        if iid in vendor:
            item["vendor"] = True
        if iid in ores:
            item["ore"] = True
        items[iid] = item

    engine = {
        "maxSegment": 60, "secondsPerNode": 50, "secondsPerCraft": 3, "secondsPerCatch": 12,
        "copperPerSecond": 2, "ownGatherWeight": 0.15, "reliability": 1.25, "fishMargin": 70,
        "catchesPerPoint": [{"from": 0, "to": 74, "catches": 1}, {"from": 75, "to": 149, "catches": 2},
                            {"from": 150, "to": 224, "catches": 3.5}, {"from": 225, "to": 300, "catches": 5}],
        "gatherText": GATHER_TEXT, "scoreCheapest": 1020, "scoreFastest": 1020, "rareNodes": RARE_NODES,
    }
    table = {"format": 1, "game": "forever" if forever else "era", "order": ORDER, "secondary": SECONDARY,
             "engine": engine, "professions": professions, "items": items,
             "sources": {os.path.basename(p): sha256(p) for p in (recipes_path, items_path, fishing_path)}}
    if forever:
        table["foreverSource"] = ("Derived from the Classic Era tables: recipes, colours and items are Classic "
                                  "values, learn skills are estimates; only the rank gates are WoW Forever's.")
    head = ("-- Dovrane Kiv profession tables (%s). Written by tools/make_prof_tables.py; do not edit.\n"
            % ("WoW Forever, derived from Classic Era" if forever else "Classic Era"))
    return head + "DovraneKivProfessions = " + lua(table, 0) + "\n"


def main():
    if len(sys.argv) != 3:
        sys.stderr.write("usage: make_prof_tables.py DATA_DIR OUT_DIR\n")
        return 2
    data_dir, out_dir = sys.argv[1], sys.argv[2]
    os.makedirs(out_dir, exist_ok=True)
    for forever, name in ((False, "professions-classic.lua"), (True, "professions-forever.lua")):
        with open(os.path.join(out_dir, name), "w", encoding="utf-8", newline="\n") as f:
            f.write(build(data_dir, forever))
    return 0


if __name__ == "__main__":
    sys.exit(main())
