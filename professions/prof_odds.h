// The skill-up model: the chance of a point, the crafts over a span and the
// score that turns copper and seconds into one number per strategy.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "professions/prof_data.h"

namespace kiv {

// Fixed constants of the cost model.
inline constexpr double kProfFastSecondWeight = 100;   // fastest: per second
inline constexpr double kProfFastCopperWeight = 0.02;  // fastest: per copper (and fee weight)
inline constexpr double kProfCraftWeight = 1;          // added to each craft's weight
// Buying: one purchase per stack, at a vendor or the auction house, and at
// the auction house first the search for the item, once per item a plan buys.
inline constexpr double kProfPurchaseSeconds = 2;  // one purchase of a stack
inline constexpr double kProfAuctionSeconds = 12;  // finding an item at the auction house
// The usual stack of the trade goods a plan buys: cloth, herbs, bars, stones
// and most reagents come 20 to a stack.
inline constexpr std::int64_t kProfUsualStack = 20;
// What a vendor with limited stock is counted on for in one plan; the rest of
// the need is bought at the auction house.
inline constexpr std::int64_t kProfLimitedStock = 5;
inline constexpr double kProfMinePriceShare = 0.3;  // copper counted for mining an ore
inline constexpr double kProfMineNodeShare = 0.5;   // share of seconds_per_node per ore
// Weight of one unit of an item with no price anywhere, and of a recipe fee
// that is not known: far above any priced route, so such a step is planned
// only where nothing priced covers the skill, yet finite so it still can be.
inline constexpr double kProfUnpricedWeight = 1e7;
inline constexpr std::int32_t kProfMaxSkill = 300;
// A gathering step is planned only while it expects at most this many
// gathers a skill point on average: three times a step whose node is still
// orange or yellow (one gather a point). Past it a node is near grey, and
// hundreds of gathers buy a few points.
inline constexpr double kProfGatherMaxPerPoint = 3;
// A recipe whose vendors all stand in zones more than this many levels above
// the character is out of its reach for now (the margin of a gathering
// zone's "high level").
inline constexpr std::int32_t kProfVendorLevelMargin = 3;
// What a plan pays, at most, to keep out of such a zone: a recipe the
// character can get (from a trainer, or a vendor within reach) replaces the
// far one wherever it costs no more than this many copper more (5 gold),
// weighed as the strategy weighs money. Where none does, the far recipe
// stays, and its row names the zone and its levels.
inline constexpr double kProfFarVendorExtraCopper = 50000;

// Chance in [0, 1] that one craft or gather at `skill` gives a point.
double prof_chance(std::int32_t skill, std::int32_t learn, std::int32_t yellow, std::int32_t grey);

// Expected crafts from `from` to `to` with one recipe; empty when it cannot
// carry the whole span.
std::optional<double> prof_expected_crafts(std::int32_t learn, std::int32_t yellow, std::int32_t grey,
                                           std::int32_t from, std::int32_t to);

// The strategy's number for an amount of copper and time ("fastest" exactly
// selects the fastest form; every other text the cheapest).
double prof_score(const ProfData& data, std::string_view strategy, double copper, double seconds);

}  // namespace kiv
