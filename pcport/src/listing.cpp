// The port listing of pcport/listing.h: what each machine finds on this computer, in the
// order of the table of machines.
#include "listing.h"

#include "pcport/listing.h"

namespace pcport {

PortListing list_ports(const Settings& settings, std::span<const BackendRow> rows) {
  // The chosen machine's findings decide the problems and the status; a machine that stands
  // on nothing of this computer (the simulated PC) leaves them to the first that lists.
  const BackendRow* deciding = nullptr;
  for (const BackendRow& row : rows) {
    if (row.backend->list == nullptr) continue;
    if (deciding == nullptr || row.kind == settings.machine) deciding = &row;
  }
  PortListing listing;
  for (const BackendRow& row : rows) {
    if (row.backend->list == nullptr) continue;
    PortListing part = row.backend->list(settings, row.kind == settings.machine);
    listing.text += part.text;
    if (&row != deciding) continue;
    listing.problems = std::move(part.problems);
    listing.status = part.status;
  }
  return listing;
}

PortListing list_ports(const EnvLookup& getenv) {
  auto parsed = parse_settings(getenv);
  if (auto* error = std::get_if<std::string>(&parsed))
    return {.text = {}, .problems = {*error}, .status = 2};
  return list_ports(std::get<Settings>(parsed), backends());
}

}  // namespace pcport
