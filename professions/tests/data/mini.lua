-- A small profession table for the loader tests.
DovraneKivProfessions = {
	["format"] = 1,
	["game"] = "era",
	["order"] = { "Alchemy", "Fishing" },
	["secondary"] = { "Fishing", "Fishing" },
	["engine"] = {
		["maxSegment"] = 60,
		["secondsPerNode"] = 50,
		["secondsPerCraft"] = 3,
		["secondsPerCatch"] = 12,
		["copperPerSecond"] = 2,
		["ownGatherWeight"] = 0.15,
		["reliability"] = 1.25,
		["fishMargin"] = 70,
		["catchesPerPoint"] = {
			{ ["from"] = 0, ["to"] = 74, ["catches"] = 1 },
			{ ["from"] = 75, ["to"] = 149, ["catches"] = 2 },
			{ ["from"] = 150, ["to"] = 224, ["catches"] = 3.5 },
			{ ["from"] = 225, ["to"] = 300, ["catches"] = 5 },
		},
		["gatherText"] = {
			["Herbalism"] = { ["verb"] = "Pick", ["where"] = "the fields", ["tip"] = "turn on Find Herbs." },
			[1] = { ["verb"] = "ignored" },
			["Skinning"] = 5,
		},
	},
	["professions"] = {
		["Alchemy"] = {
			["kind"] = "crafting",
			["ranks"] = {
				[1] = { ["name"] = "Apprentice", ["max"] = 75, ["minSkill"] = 0, ["minLevel"] = 5, ["fee"] = 10, ["source"] = "trainer", ["trainerSides"] = "AH" },
				[3] = { ["name"] = "Journeyman", ["max"] = 150, ["minSkill"] = 50, ["minLevel"] = 10, ["fee"] = 450 },
			},
			["recipes"] = {
				{ ["id"] = 2329, ["name"] = "Elixir", ["learn"] = 1, ["yellow"] = 55, ["green"] = 75, ["grey"] = 95,
				  ["reagents"] = { [3371] = 1, [765] = 2, ["x"] = 5 }, ["makes"] = 2454, ["source"] = "auto", ["cooldown"] = 86400 },
				{ ["id"] = 2330, ["name"] = "No Learn", ["yellow"] = 20, ["grey"] = 30, ["vendorSides"] = false, ["tools"] = { 5956, "x", 7.6 } },
				"not a table",
			},
		},
		["Fishing"] = {
			["kind"] = "fishing",
			["ranks"] = { 42, { ["name"] = "Apprentice", ["max"] = 75 } },
			["zones"] = { { ["name"] = "Dun Morogh", ["map"] = 1426, ["minLevel"] = 1, ["skill"] = -70 }, { ["name"] = "Far" } },
		},
		["Oddity"] = { ["kind"] = "weaving" },
		[7] = { ["kind"] = "crafting" },
	},
	["items"] = {
		[12.5] = { ["name"] = "Half" },
		[12.6] = { ["name"] = "Earlier" },
		[13] = { ["name"] = "Later", ["price"] = 20, ["priceSource"] = "vendor", ["sidePrice"] = { ["A"] = 5, ["H"] = "x" } },
		[14] = { ["price"] = 1e300 },
		["x"] = { ["name"] = "skipped" },
		[15] = "skipped too",
	},
}
