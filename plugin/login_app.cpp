// The library's application object: constructed when the library is loaded, destroyed when it
// is unloaded. It initialises nothing; the plug-in object is made on first use by an export and
// is not destroyed at unload.
namespace {

class CQuorvaultLoginApp {
 public:
  CQuorvaultLoginApp() { InitInstance(); }
  bool InitInstance() { return true; }
};

[[maybe_unused]] const CQuorvaultLoginApp theApp;

}  // namespace
