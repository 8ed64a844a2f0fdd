/* A library with 32 bytes of thread-local data, which the C library allocates
   for each thread on its first access (a dynamic TLS block). */
__thread char tlsBlock[32];

char* tlsBlockTouch(void)
{
    tlsBlock[0] = 1;
    return tlsBlock;
}
