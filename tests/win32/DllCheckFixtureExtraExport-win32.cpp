// A second export, which the table check must refuse.
extern "C" __declspec(dllexport) int __stdcall READFILE() {
    return 0;
}
