// The carried resources live in the object files qt_add_resources adds to this
// library; linking it is what makes ":/professions/..." readable.
namespace kiv {
int resources_linked() { return 1; }
}  // namespace kiv
