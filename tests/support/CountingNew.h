// A counting operator new for a program that has no other way to count its
// allocations (a benchmark, a test built without a sanitizer): every
// operator new calls countAllocation, which the program defines, then
// malloc. Included by exactly one source file of the program.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

void countAllocation();

void* operator new(std::size_t size)
{
    countAllocation();
    if (void* memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    return operator new(size);
}
void operator delete(void* memory) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}
