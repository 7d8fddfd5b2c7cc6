// The program each floor's archive is linked into whole (cmake/floors.cmake): it only has to
// link, so it does nothing.
int main() {
    return 0;
}
