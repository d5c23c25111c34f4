namespace quenlow::protector {

// Only OpenBSD offers pledge(2); elsewhere the process keeps its rights.
void narrow(const char*) {}

}  // namespace quenlow::protector
