// The platform library's identity, readable by `w95 --version`.
extern "C" const char* W95LayerVersion() { return "w95 layer 1.0"; }
