#!/usr/bin/python3
"""Writes the two profession tables Dovrane Kiv carries,
resources/professions/professions-classic.lua and professions-forever.lua,
from the fact tables in a data folder (recipes-era.tsv, item-names-era.tsv,
fishing-zones-era.tsv, zones-era.tsv, nodes-era.tsv, node-zones-era.tsv,
skinning-bands-era.tsv, vendor-items-era.tsv, recipe-cooldowns-era.tsv,
item-prices-era.tsv, item-farm-era.tsv, recipe-sources-era.tsv,
tool-items-era.tsv, rank-levels-era.tsv, recipe-tools-era.tsv).

    tools/make_prof_tables.py DATA_DIR OUT_DIR

Only facts are carried. Where no fact is at hand the table holds nothing
rather than a made-up figure:
  * what NPC vendors sell (the tools too) costs its vendor price, rounded to a
    whole copper; every other item carries the reference price of the facts
    (an auction median, else a fit on its sell price) as a "guess", and an
    item the facts price in neither way carries no price;
  * a node zone has no level range where the zone has none (cities, Moonglade);
  * fishing zones are the open-world ones (instances are left out), with a
    level only where the zone has a level range;
  * a recipe's reputation, vendor sides, stock, vendor price, droppers and
    the zones its vendors stand in (name, side, levels) are carried where the
    recipe sources name them; a trainer recipe whose fee the
    facts do not give carries no fee; each recipe carries the tools it needs
    in the bags and the station it is made at (its spell focus);
    specialisations are not in the facts and are not carried;
  * a vendor item also carries its reference price (the auction median, else
    the fit) as "referencePrice", for what a vendor of limited stock cannot
    supply; a skinning band carries the level range of its beasts;
  * rank fees and levels are the trainer tables' where one states them, else
    the program's own;
  * the catches a fishing skill point takes are the servers' rule, as bands;
  * the WoW Forever table is the Classic Era table with WoW Forever's rank
    gates; every recipe is marked learnDerived, and "forever".checked is 0, so
    the planner says its colours are Classic values.
Every input row is checked before anything is written: a row that cannot be
read stops the run with its file, line and reason, and leaves the tables as
they were. Running it twice on the same input gives byte-identical files.
"""
import hashlib
import math
import os
import re
import sys
import tempfile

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

GATHER_TEXT = {
    "Herbalism": {"verb": "Pick", "where": "the fields", "tip": "turn on Find Herbs so herbs show on your minimap."},
    "Skinning": {"verb": "Skin", "where": "the wilds", "tip": "kill and loot the beast first, then skin it."},
}
RARE_NODES = ["Dark Iron Deposit", "Gold Vein", "Incendicite Mineral Vein", "Lesser Bloodstone Deposit",
              "Silver Vein", "Truesilver Deposit"]


class Malformed(Exception):
    """A fact table row the converter cannot use: names the file and line."""

    def __init__(self, path, line, reason):
        super().__init__("%s:%d: %s" % (path, line, reason))


class Row:
    """One row of a fact table, with where it stands for error texts."""

    def __init__(self, path, line, cells):
        self.path, self.line, self.cells = path, line, cells

    def __getitem__(self, column):
        return self.cells[column]

    def fail(self, reason):
        return Malformed(self.path, self.line, reason)

    def whole(self, column, empty=None):
        text = self.cells[column]
        if text == "" and empty is not None:
            return empty
        if not re.fullmatch(r"-?[0-9]+", text):
            raise self.fail("%s is not a whole number: %r" % (column, text))
        return int(text)

    def number(self, column):
        text = self.cells[column]
        if not re.fullmatch(r"[0-9]+(\.[0-9]+)?", text):
            raise self.fail("%s is not a number: %r" % (column, text))
        return float(text)

    def flag(self, column):
        if self.cells[column] not in ("0", "1"):
            raise self.fail("%s is neither 0 nor 1: %r" % (column, self.cells[column]))
        return self.cells[column] == "1"

    def ids(self, column):
        text = self.cells[column]
        if text and not re.fullmatch(r"[0-9]+(,[0-9]+)*", text):
            raise self.fail("%s is not a list of item ids: %r" % (column, text))
        return [int(x) for x in text.split(",")] if text else []


def read_tsv(path, columns):
    """The rows of a tab-separated fact table; stops with Malformed on a row it
    cannot read, naming the file and the line."""
    try:
        with open(path, encoding="utf-8", newline="") as f:
            text = f.read()
    except UnicodeDecodeError as e:
        raise Malformed(path, text_line_of(path, e.start), "not UTF-8 text")
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    if not lines or not lines[0]:
        raise Malformed(path, 1, "no header line")
    header = lines[0].split("\t")
    for column in columns:
        if column not in header:
            raise Malformed(path, 1, "no column %r" % column)
    rows = []
    for number, line in enumerate(lines[1:], 2):
        cells = line.split("\t")
        if len(cells) != len(header):
            raise Malformed(path, number, "%d fields where the header has %d" % (len(cells), len(header)))
        if "\r" in line:
            raise Malformed(path, number, "a carriage return in the row")
        rows.append(Row(path, number, dict(zip(header, cells))))
    return rows


def text_line_of(path, offset):
    with open(path, "rb") as f:
        return f.read()[:offset].count(b"\n") + 1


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


FACT_FILES = ["recipes-era.tsv", "item-names-era.tsv", "fishing-zones-era.tsv", "zones-era.tsv", "nodes-era.tsv",
              "node-zones-era.tsv", "skinning-bands-era.tsv", "vendor-items-era.tsv", "recipe-cooldowns-era.tsv",
              "item-prices-era.tsv", "item-farm-era.tsv", "recipe-sources-era.tsv", "tool-items-era.tsv",
              "rank-levels-era.tsv", "recipe-tools-era.tsv"]
# The station a recipe is made at, by the game's spell focus name: the word
# the tables carry.
FOCUS = {"Anvil": "anvil", "Black Anvil": "black anvil", "Icebellow Anvil": "icebellow anvil", "Forge": "forge",
         "Black Forge": "black forge", "Cooking Fire": "cooking", "Alchemy Lab": "alchemy lab",
         "Moonwell": "moonwell"}
GATHERED = {"Mining", "Herbalism"}
SIDES = {"", "A", "H", "AH"}


def read_zones(data_dir):
    """Zones by area id: what a node zone carries besides its count."""
    zones = {}
    for row in read_tsv(os.path.join(data_dir, "zones-era.tsv"),
                        ["area_id", "name", "ui_map_id", "map_id", "min_level", "max_level", "side"]):
        area = row.whole("area_id")
        if area in zones:
            raise row.fail("area %d is listed twice" % area)
        zone = {"name": row["name"], "map": row.whole("ui_map_id")}
        zone.update(zone_place(row))
        low, high = row.whole("min_level", ""), row.whole("max_level", "")
        if (low == "") != (high == ""):
            raise row.fail("a level range needs both min_level and max_level")
        if low != "":
            zone["minLevel"] = low
            zone["maxLevel"] = high
        zones[area] = zone
    return zones


def zone_place(row):
    """Whose land a zone is ("A", "H" or "AH") and its continent (0 Eastern
    Kingdoms, 1 Kalimdor)."""
    if row["side"] not in ("A", "H", "AH"):
        raise row.fail("side %r is not A, H or AH" % row["side"])
    if row["map_id"] not in ("0", "1"):
        raise row.fail("map_id %r is not 0 or 1" % row["map_id"])
    return {"side": row["side"], "continent": row.whole("map_id")}


def node_zone(zones, row, area, count):
    if area not in zones:
        raise row.fail("area %d is not in zones-era.tsv" % area)
    zone = dict(zones[area])
    zone["count"] = count
    return zone


def gathered_node(row, name_column, names):
    """A node record from a nodes-era.tsv or skinning-bands-era.tsv row; what it
    gives goes into names when the item table lacks it."""
    gives = row["gives"].split(",") if row["gives"] else []
    gives_ids = row.ids("gives_ids")
    if len(gives) != len(gives_ids):
        raise row.fail("gives names %d items but gives_ids %d" % (len(gives), len(gives_ids)))
    for iid, name in zip(gives_ids, gives):
        names.setdefault(iid, name)
    return {"name": row[name_column], "learn": row.whole("learn"), "yellow": row.whole("yellow"),
            "green": row.whole("green"), "grey": row.whole("grey"), "usable": True, "ore": gives,
            "oreIds": gives_ids, "zones": []}


def read_nodes(data_dir, zones, names):
    """Mining and Herbalism nodes with their zones, and the Skinning bands."""
    nodes = {"Mining": [], "Herbalism": [], "Skinning": []}
    by_name = {}
    spawns = {}
    for row in read_tsv(os.path.join(data_dir, "nodes-era.tsv"),
                        ["name", "profession", "learn", "yellow", "green", "grey", "gives", "gives_ids", "spawns"]):
        if row["profession"] not in GATHERED:
            raise row.fail("profession %r gathers no nodes" % row["profession"])
        key = (row["name"], row["profession"])
        if not row["name"] or key in by_name:
            raise row.fail("node name %r is empty or listed twice" % row["name"])
        node = gathered_node(row, "name", names)
        by_name[key] = node
        spawns[key] = row.whole("spawns")
        nodes[row["profession"]].append(node)
    # A rare node, or one found at a tenth of the spawn points of a node of the
    # same skill, is gathered when met but never planned on: "Mine Gold Vein"
    # or "Mine Ooze Covered Thorium Vein" from 155 to 175 is no plan to follow.
    for prof in sorted(GATHERED):
        for node in nodes[prof]:
            most = max(spawns[(n["name"], prof)] for n in nodes[prof] if n["learn"] == node["learn"])
            if node["name"] in RARE_NODES or spawns[(node["name"], prof)] * 10 < most:
                node["usable"] = False
    for row in read_tsv(os.path.join(data_dir, "node-zones-era.tsv"), ["node", "profession", "area_id", "count"]):
        node = by_name.get((row["node"], row["profession"]))
        if node is None:
            raise row.fail("%s node %r is not in nodes-era.tsv" % (row["profession"], row["node"]))
        node["zones"].append(node_zone(zones, row, row.whole("area_id"), row.whole("count")))
    for row in read_tsv(os.path.join(data_dir, "skinning-bands-era.tsv"),
                        ["band", "min_level", "max_level", "learn", "yellow", "green", "grey", "gives", "gives_ids", "zones"]):
        band = gathered_node(row, "band", names)
        low, high = row.whole("min_level"), row.whole("max_level")
        if low < 1 or high < low:
            raise row.fail("level range %d-%d is not one" % (low, high))
        band["minLevel"], band["maxLevel"] = low, high
        for pair in row["zones"].split(",") if row["zones"] else []:
            if not re.fullmatch(r"[0-9]+:[0-9]+", pair):
                raise row.fail("zone %r is not area:count" % pair)
            area, count = (int(x) for x in pair.split(":"))
            band["zones"].append(node_zone(zones, row, area, count))
        nodes["Skinning"].append(band)
    return nodes


def sides_of(row, column):
    if row[column] not in SIDES:
        raise row.fail("%s %r is not A, H or AH" % (column, row[column]))
    return row[column]


def read_vendor_items(data_dir):
    """What NPC vendors sell, by item id: name, price of one item, sides, stock;
    the profession tools that vendors sell among them."""
    sold = {}
    for row in read_tsv(os.path.join(data_dir, "vendor-items-era.tsv"),
                        ["item_id", "name", "vendor_sides", "limited", "buy_price"]):
        iid = row.whole("item_id")
        if iid in sold:
            raise row.fail("item %d is listed twice" % iid)
        # One copper is the smallest coin: a price of 1.5 per item is 2.
        price = int(math.floor(row.number("buy_price") + 0.5))
        sold[iid] = {"name": row["name"], "price": price, "sides": sides_of(row, "vendor_sides"),
                     "limited": row.flag("limited")}
    tools = {}
    for row in read_tsv(os.path.join(data_dir, "tool-items-era.tsv"),
                        ["item_id", "name", "vendor_price", "buy_count", "vendor_sides", "limited"]):
        iid = row.whole("item_id")
        if iid in tools:
            raise row.fail("item %d is listed twice" % iid)
        tools[iid] = row["name"]
        if not row["vendor_price"]:
            continue  # made by a profession, not sold: priced like any other item
        count = row.whole("buy_count")
        if count < 1:
            raise row.fail("buy_count %d is below 1" % count)
        price = int(math.floor(row.number("vendor_price") / count + 0.5))
        fact = {"name": row["name"], "price": price, "sides": sides_of(row, "vendor_sides"),
                "limited": row.flag("limited")}
        if iid in sold and sold[iid]["price"] != price:
            raise row.fail("item %d costs %d here but %d in vendor-items-era.tsv" % (iid, price, sold[iid]["price"]))
        sold[iid] = fact
    return sold, tools


def read_guess_prices(data_dir):
    """The reference price of every item that has one, by item id."""
    prices = {}
    for row in read_tsv(os.path.join(data_dir, "item-prices-era.tsv"), ["item_id", "guess_price", "method"]):
        iid = row.whole("item_id")
        if iid in prices:
            raise row.fail("item %d is listed twice" % iid)
        if row["method"] not in ("auction-median", "sell-fit", "none"):
            raise row.fail("method %r is not known" % row["method"])
        if row["method"] == "none":
            if row["guess_price"]:
                raise row.fail("an item without a method has a price")
            continue
        price = row.whole("guess_price")
        if price < 1:
            raise row.fail("guess_price %d is not a price" % price)
        prices[iid] = price
    return prices


def read_farm(data_dir, names):
    """Where creatures drop each item, by item id: the open-world zones first,
    then the instances, each in the facts' order (best chance first). A spot
    the facts cannot name is left out."""
    open_world, instances = {}, {}
    for row in read_tsv(os.path.join(data_dir, "item-farm-era.tsv"),
                        ["item_id", "name", "zone", "instance", "min_level", "per_kill"]):
        iid = row.whole("item_id")
        if row["instance"] not in ("", "dungeon", "raid", "battleground"):
            raise row.fail("instance %r is not known" % row["instance"])
        per_kill = row.number("per_kill")
        if per_kill > 1:
            raise row.fail("per_kill %r is above 1" % row["per_kill"])
        if not row["zone"]:
            continue
        names.setdefault(iid, row["name"])
        spot = {"name": row["zone"], "minLevel": max(row.whole("min_level"), 1), "perKill": per_kill}
        (instances if row["instance"] else open_world).setdefault(iid, []).append(spot)
    return {iid: open_world.get(iid, []) + instances.get(iid, []) for iid in set(open_world) | set(instances)}


def vendor_zones_of(row, zones_by_name):
    """The open-world zones where a row's vendors stand, as zone records; the
    level ranges the row gives must be those of the zones."""
    names = [x for x in row["vendor_zones"].split(",")] if row["vendor_zones"] else []
    levels = row["vendor_zone_levels"].split(",") if names else []
    if not names and row["vendor_zone_levels"]:
        raise row.fail("vendor_zone_levels without vendor_zones")
    if len(names) != len(levels):
        raise row.fail("vendor_zones names %d zones but vendor_zone_levels %d" % (len(names), len(levels)))
    out = []
    for name, level in zip(names, levels):
        zone = zones_by_name.get(name)
        if zone is None:
            raise row.fail("vendor zone %r is not in zones-era.tsv" % name)
        stated = "%d-%d" % (zone["minLevel"], zone["maxLevel"]) if "minLevel" in zone else ""
        if level != stated:
            raise row.fail("vendor zone %r has levels %r here but %r in zones-era.tsv" % (name, level, stated))
        # What a plan asks of a vendor's zone: whose land it is and its levels.
        out.append({k: zone[k] for k in ("name", "side", "minLevel", "maxLevel") if k in zone})
    return out


def read_recipe_sources(data_dir, zones_by_name):
    """How each recipe item is had, by spell id."""
    out = {}
    for row in read_tsv(os.path.join(data_dir, "recipe-sources-era.tsv"),
                        ["spell_id", "rep_faction", "rep_rank", "vendor_sides", "limited", "vendor_instances",
                         "vendor_fee", "dropped_by", "quest", "vendor_zones", "vendor_zone_levels"]):
        spell = row.whole("spell_id")
        if spell in out:
            raise row.fail("spell %d is listed twice" % spell)
        if bool(row["rep_faction"]) != bool(row["rep_rank"]):
            raise row.fail("a reputation needs both rep_faction and rep_rank")
        if row["limited"] not in ("", "0", "1"):
            raise row.fail("limited %r is neither empty, 0 nor 1" % row["limited"])
        out[spell] = {"rep": "%s, %s" % (row["rep_faction"], row["rep_rank"]) if row["rep_faction"] else "",
                      "sides": sides_of(row, "vendor_sides"), "limited": row["limited"] == "1",
                      "instances": row["vendor_instances"], "fee": row.whole("vendor_fee", None) if row["vendor_fee"]
                      else None, "dropped_by": [x for x in row["dropped_by"].split(",") if x],
                      "quest": bool(row["quest"]), "zones": vendor_zones_of(row, zones_by_name), "row": row}
    return out


def read_rank_levels(data_dir):
    """The fee and level of each training rank where the trainer table states
    them: (profession, rank) -> (fee or None, level or None). Where one
    trainer table states no level and the other does (Fishing Journeyman:
    10), the stated level is taken; the two agree wherever both state one."""
    out = {}
    for row in read_tsv(os.path.join(data_dir, "rank-levels-era.tsv"),
                        ["profession", "rank", "fee", "req_level", "req_level_mangoszero"]):
        if row["profession"] not in RANKS or row["rank"] not in RANK_NAMES:
            raise row.fail("rank %r of %r is not one the tables carry" % (row["rank"], row["profession"]))
        level = row.whole("req_level", None) if row["req_level"] else None
        other = row.whole("req_level_mangoszero", None) if row["req_level_mangoszero"] else None
        if level is not None and other is not None and level != other:
            raise row.fail("the trainer tables state levels %d and %d" % (level, other))
        out[(row["profession"], row["rank"])] = (row.whole("fee", None) if row["fee"] else None,
                                                 level if level is not None else other)
    return out


def read_recipe_tools(data_dir, names):
    """The tools (item ids) and the station word of each recipe, by spell id;
    the tools' names go into names when the item table lacks them."""
    out = {}
    for row in read_tsv(os.path.join(data_dir, "recipe-tools-era.tsv"),
                        ["spell_id", "tool_item_ids", "tool_names", "focus_id", "focus_name"]):
        spell = row.whole("spell_id")
        if spell in out:
            raise row.fail("spell %d is listed twice" % spell)
        tools = row.ids("tool_item_ids")
        tool_names = row["tool_names"].split(",") if row["tool_names"] else []
        if len(tools) != len(tool_names):
            raise row.fail("tool_item_ids names %d items but tool_names %d" % (len(tools), len(tool_names)))
        for iid, name in zip(tools, tool_names):
            names.setdefault(iid, name)
        focus = ""
        if row["focus_name"]:
            if row["focus_name"] not in FOCUS:
                raise row.fail("focus %r is not a station the tables know" % row["focus_name"])
            focus = FOCUS[row["focus_name"]]
        out[spell] = {"tools": tools, "focus": focus, "row": row}
    return out


def read_cooldowns(data_dir):
    return {row.whole("spell_id"): row for row in
            read_tsv(os.path.join(data_dir, "recipe-cooldowns-era.tsv"), ["spell_id", "profession", "name"])}


def read_facts(data_dir):
    """Every fact the two tables are made from, read and checked before either
    table is written."""
    names = {}
    vendor = set()
    for row in read_tsv(os.path.join(data_dir, "item-names-era.tsv"), ["item_id", "name", "sold_by_vendor"]):
        iid = row.whole("item_id")
        names[iid] = row["name"]
        if row.flag("sold_by_vendor"):
            vendor.add(iid)
    for iid, name in TOOL_NAMES.items():
        names.setdefault(iid, name)
    zones = read_zones(data_dir)
    nodes = read_nodes(data_dir, zones, names)
    sold, tool_names = read_vendor_items(data_dir)
    for iid, fact in sold.items():
        names.setdefault(iid, fact["name"])
    for iid, name in tool_names.items():
        names.setdefault(iid, name)
    cooldowns = read_cooldowns(data_dir)
    guesses = read_guess_prices(data_dir)
    farm = read_farm(data_dir, names)
    recipe_sources = read_recipe_sources(data_dir, {z["name"]: z for z in zones.values()})
    rank_levels = read_rank_levels(data_dir)
    recipe_tools = read_recipe_tools(data_dir, names)

    by_prof = {p: [] for p in ORDER}
    ores = set()
    seen = set()
    used = set()
    for row in read_tsv(os.path.join(data_dir, "recipes-era.tsv"),
                        ["spell_id", "profession", "name", "made_item_id", "made_count", "learn", "yellow", "green",
                         "grey", "reagents", "recipe_item_id", "source_kind", "trainer_fee", "flags"]):
        spell = row.whole("spell_id")
        seen.add(spell)
        flags = set(f for f in row["flags"].split(",") if f)
        if flags & DROP_FLAGS:
            continue
        prof = row["profession"]
        if prof not in by_prof:
            raise row.fail("profession %r is not one the tables carry" % prof)
        if row["source_kind"] not in SOURCE:
            raise row.fail("source_kind %r is not known" % row["source_kind"])
        rec = {"id": spell, "name": row["name"] or names.get(row.whole("made_item_id", 0), ""),
               "learn": row.whole("learn"), "yellow": row.whole("yellow"), "green": row.whole("green"),
               "grey": row.whole("grey")}
        reagents = {}
        for part in row["reagents"].split(","):
            if part:
                if not re.fullmatch(r"[0-9]+:[0-9]+", part):
                    raise row.fail("reagent %r is not item:count" % part)
                item, count = part.split(":")
                reagents[int(item)] = int(count)
        rec["reagents"] = reagents
        if row["made_item_id"]:
            made = row.whole("made_item_id")
            rec["makes"] = made
            if made in names:
                rec["makesName"] = names[made]
            rec["count"] = row.whole("made_count", 1)
        # An enchantment makes nothing: it is cast on an item the player
        # holds, the one its name gives ("Enchant Bracer - Minor Health").
        enchant = re.fullmatch(r"Enchant (.+?) - .+", rec["name"])
        if prof == "Enchanting" and not row["made_item_id"] and enchant:
            rec["target"] = enchant.group(1).strip()
        rec["source"] = SOURCE[row["source_kind"]]
        # A fee the facts do not give is left out: the planner says it is unknown.
        if row["trainer_fee"]:
            rec["fee"] = row.whole("trainer_fee")
        recipe_items = row.ids("recipe_item_id")
        if recipe_items:
            first = recipe_items[0]
            rec["recipeItem"] = first
            if first in names:
                rec["recipeName"] = names[first]
        needs = recipe_tools.get(spell)
        if needs is None:
            raise row.fail("spell %d is not in recipe-tools-era.tsv" % spell)
        if needs["tools"]:
            rec["tools"] = needs["tools"]
        if needs["focus"]:
            rec["focus"] = needs["focus"]
        if spell in cooldowns:
            rec["cooldown"] = True
        had = recipe_sources.get(spell)
        if had is not None:
            used.add(spell)
            if had["rep"]:
                rec["rep"] = had["rep"]
            if had["quest"] and not had["sides"] and not had["instances"] and not had["dropped_by"]:
                rec["source"] = "quest"  # no vendor sells it and nothing drops it
            if rec["source"] in ("vendor", "drop"):
                # Empty when only vendors inside an instance sell it: then it
                # is a recipe to find, whatever the character's side.
                rec["vendorSides"] = had["sides"]
                if had["sides"] and had["limited"]:
                    rec["limited"] = True
                if had["sides"] and had["zones"]:
                    rec["vendorZones"] = had["zones"]
            if had["fee"] is not None:
                rec["vendorFee"] = had["fee"]
            if had["dropped_by"]:
                rec["droppedBy"] = had["dropped_by"]
        if prof == "Mining":
            rec["kind"] = "smelt"
            for item in reagents:
                if names.get(item, "").endswith(" Ore"):
                    ores.add(item)
        by_prof[prof].append(rec)
    for spell, row in cooldowns.items():
        if spell not in seen:
            raise row.fail("spell %d is not in recipes-era.tsv" % spell)
    for spell, needs in recipe_tools.items():
        if spell not in seen:
            raise needs["row"].fail("spell %d is not in recipes-era.tsv" % spell)
    for spell, had in recipe_sources.items():
        if spell not in seen:
            raise had["row"].fail("spell %d is not in recipes-era.tsv" % spell)

    fishing = []
    for row in read_tsv(os.path.join(data_dir, "fishing-zones-era.tsv"),
                        ["area_name", "zone", "ui_map_id", "map_id", "min_skill", "min_level", "side", "instance"]):
        if row["zone"] != row["area_name"]:
            continue  # sub-areas: the zone they lie in is listed
        if row["instance"]:
            continue  # an instance is no place to level fishing in
        zone = {"name": row["area_name"]}
        if row["ui_map_id"]:
            zone["map"] = row.whole("ui_map_id")
        zone.update(zone_place(row))
        if row["min_level"]:
            zone["minLevel"] = row.whole("min_level")
        zone["skill"] = row.whole("min_skill")
        fishing.append(zone)

    items = {}
    for iid in sorted(names):
        if not names[iid]:
            continue
        item = {"name": names[iid]}
        if iid in sold:
            fact = sold[iid]
            item["vendor"] = True
            item["price"] = fact["price"]
            item["priceSource"] = "vendor"
            if fact["sides"]:
                item["vendorSides"] = fact["sides"]
            if len(fact["sides"]) == 1:
                item["sidePrice"] = {fact["sides"]: fact["price"]}
            if fact["limited"]:
                item["limited"] = True
            if iid in guesses:
                item["referencePrice"] = guesses[iid]
        else:
            if iid in vendor:
                item["vendor"] = True
            if iid in guesses:
                item["price"] = guesses[iid]
                item["priceSource"] = "guess"
        if iid in farm:
            item["farm"] = farm[iid]
        if iid in ores:
            item["ore"] = True
        items[iid] = item
    sources = {name: sha256(os.path.join(data_dir, name)) for name in FACT_FILES}
    return {"by_prof": by_prof, "nodes": nodes, "fishing": fishing, "items": items, "sources": sources,
            "rank_levels": rank_levels}


# How often a catch raises Fishing, by the servers' rule: every catch below
# skill 75, else 2500 / (skill - 50) per cent of them (whole per cent, the
# division rounded down).
FISH_EVERY_CATCH_BELOW = 75
FISH_RULE_NUMERATOR = 2500
FISH_RULE_BASE = 50


def catches_per_point(skill):
    """Catches a skill point takes on average at this skill."""
    if skill < FISH_EVERY_CATCH_BELOW:
        return 1
    per_cent = FISH_RULE_NUMERATOR // (skill - FISH_RULE_BASE)
    return 1 if per_cent >= 100 else 100 / per_cent


def fishing_bands():
    """The rule as bands of skills with the same catches a point, 0 to 300."""
    bands = []
    for skill in range(0, RANK_MAX[-1] + 1):
        catches = catches_per_point(skill)
        if bands and bands[-1]["catches"] == catches:
            bands[-1]["to"] = skill
        else:
            bands.append({"from": skill, "to": skill, "catches": catches})
    return bands


def build(facts, forever):
    by_prof, fishing = facts["by_prof"], facts["fishing"]
    if forever:
        by_prof = {p: [dict(r, classicName=r["name"], learnDerived=True) for r in recs]
                   for p, recs in by_prof.items()}
    professions = {}
    for prof in ORDER:
        fees, levels = RANKS[prof]
        ranks = []
        for i, name in enumerate(RANK_NAMES):
            min_skill = [0, 50, 125, 200][i]
            if i == 3 and prof in SECONDARY:
                min_skill = 225
            fee, level = facts["rank_levels"].get((prof, name), (None, None))
            rank = {"name": name, "max": RANK_MAX[i], "minSkill": min_skill,
                    "minLevel": levels[i] if level is None else level, "fee": fees[i] if fee is None else fee,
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
        if prof in facts["nodes"]:
            p["nodes"] = facts["nodes"][prof]
        if kind == "crafting":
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

    engine = {
        "maxSegment": 60, "secondsPerNode": 50, "secondsPerCraft": 3, "secondsPerCatch": 12,
        "copperPerSecond": 2, "ownGatherWeight": 0.15, "reliability": 1.25, "fishMargin": 70,
        "catchesPerPoint": fishing_bands(),
        "gatherText": GATHER_TEXT, "scoreCheapest": 1020, "scoreFastest": 1020, "rareNodes": RARE_NODES,
    }
    table = {"format": 2, "game": "forever" if forever else "era", "order": ORDER, "secondary": SECONDARY,
             "engine": engine, "professions": professions, "items": facts["items"], "sources": facts["sources"]}
    if forever:
        table["foreverSource"] = ("Derived from the Classic Era tables: recipes, colours, items, vendor prices, "
                                  "gathering nodes and their zones are Classic values, learn skills are "
                                  "estimates; only the rank gates are WoW Forever's.")
    head = ("-- Dovrane Kiv profession tables (%s). Written by tools/make_prof_tables.py; do not edit.\n"
            % ("WoW Forever, derived from Classic Era" if forever else "Classic Era"))
    return head + "DovraneKivProfessions = " + lua(table, 0) + "\n"


def main():
    if len(sys.argv) != 3:
        sys.stderr.write("usage: make_prof_tables.py DATA_DIR OUT_DIR\n")
        return 2
    data_dir, out_dir = sys.argv[1], sys.argv[2]
    try:
        facts = read_facts(data_dir)
    except Malformed as e:
        sys.stderr.write("make_prof_tables.py: %s\n" % e)
        return 1
    except OSError as e:
        sys.stderr.write("make_prof_tables.py: cannot read %s: %s\n" % (e.filename, e.strerror))
        return 1
    texts = [(name, build(facts, forever))
             for forever, name in ((False, "professions-classic.lua"), (True, "professions-forever.lua"))]
    # Each table is written whole beside its place and then moved there, so a
    # failed run leaves the tables as they were.
    os.makedirs(out_dir, exist_ok=True)
    for name, text in texts:
        fd, tmp = tempfile.mkstemp(prefix="." + name, dir=out_dir)
        try:
            with os.fdopen(fd, "w", encoding="utf-8", newline="\n") as f:
                f.write(text)
                f.flush()
                os.fsync(f.fileno())  # the bytes are on disk before the name points at them
            os.chmod(tmp, 0o644)
            os.replace(tmp, os.path.join(out_dir, name))
        except BaseException:
            os.unlink(tmp)
            raise
    # The renames themselves survive a power cut once the folder is synced.
    dfd = os.open(out_dir, os.O_RDONLY | os.O_DIRECTORY)
    try:
        os.fsync(dfd)
    finally:
        os.close(dfd)
    return 0


if __name__ == "__main__":
    sys.exit(main())
