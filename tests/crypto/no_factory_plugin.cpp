// A shared library that is not a middleware plugin: it exports no factory.
extern "C" __attribute__((visibility("default"))) int NotTheFactory() {
    return 42;
}
