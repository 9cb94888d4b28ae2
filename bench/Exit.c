/* A tool that ends at once. */
int main(void) {
    return 0;
}
