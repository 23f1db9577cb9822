// Translation between the portal's enumeration words ("K8S_SECRET",
// "SHOW_ONCE", "INPROGRESS") and the words of kind objects and manifests.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace pelox {

// The tables of (portal word, kind word) rows.
enum class WordMap : std::uint8_t { SecretType, SecretFormat, RevealPolicy, SecretOrigin };

struct WordMapRow {
    std::string_view portal;
    std::string_view kind;
};

std::span<const WordMapRow> word_map_rows(WordMap map);

// The kind word of the first row whose portal word equals `word` exactly;
// a word that no row holds comes back unchanged.
std::string portal_word_to_kind_word(WordMap map, std::string_view word);

// The portal word of the first row whose kind word or portal word equals
// `word`, ignoring the case of ASCII letters (the kind word is tested first).
std::optional<std::string> portal_word_of(WordMap map, std::string_view word);

// The facet type of a portal facet record's "type": "DOCKER" -> "Docker",
// "WP" -> "WordPress", "SVELTEKIT" -> "SvelteKit", others unchanged, and
// "GENERIC" when the record has none.
std::string facet_type_kind_word(std::optional<std::string_view> portal_type);

// The contract products of the portal ("product.name").
std::span<const std::string_view> contract_products();

// The phase of a build or deployment job from the portal job's "status":
// "Running", "Succeeded", "Failed", "Aborted", else "Pending" (also for a
// status that is absent or not a string).
std::string_view job_phase_of_status(const nlohmann::json* status);

// True for "Succeeded", "Failed" and "Aborted" (exact).
bool job_phase_is_terminal(std::string_view phase);

// The kind's rotation text of a portal `rotationPolicy`: "" or "NONE" ->
// "none", "MANUAL" -> "manual", anything else T -> "Td".
std::string rotation_policy_to_kind(std::string_view portal);

// The portal `rotationPolicy` of a rotation as a user writes it ("none",
// "manual", "30d", "30"); none when the text is not a rotation.
std::optional<std::string> parse_rotation_policy(std::string_view text);

}  // namespace pelox
