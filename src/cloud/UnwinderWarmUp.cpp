// The Windows DLL's exception unwinder (the static mingw runtime's) sorts the DLL's frame
// tables the first time an exception passes through it, and that sorting allocates: a first
// exception thrown because memory ran out finds no memory for it, and the unwinder aborts the
// process instead of reaching the load's handler. One exception is thrown and caught while the
// DLL is loaded, when memory is plentiful, so that a load that runs out of memory can still end
// with its message and a null result.
namespace {

struct UnwinderWarmUp {
    UnwinderWarmUp() {
        try {
            throw 0;
        } catch (int) {
        }
    }
};

const UnwinderWarmUp gUnwinderWarmUp;

} // namespace
