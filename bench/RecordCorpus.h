#pragma once
// The catalogue the benchmarks of a million records share: 20,000 artists, up to 10 albums each,
// 10-14 tracks an album, on a few hundred media, the texts of one album shared as a scan shares
// them.
#include <cstddef>

class DBManager;

namespace bench {

// Appends count records to the catalogue (not indexed); the same records on every call.
void BuildCatalogue(DBManager& db, size_t count);

}  // namespace bench
