#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <vector>

namespace XModel {

// Room for the nodes of one node-based container, taken from chunks of many
// nodes, so that an entry costs no heap allocation of its own. A freed node
// goes to a free list and is taken again by the next entry; the chunks go
// with the pool. Chunks start small, so that a small container stays small,
// and double up to a limit. The pool serves the size of the first request
// of one element it sees and passes every other request to the heap.
//
// Thread contract: as the container; nothing is locked.
class NodePool {
public:
    static constexpr std::size_t kFirstChunkNodes = 8;
    static constexpr std::size_t kLargestChunkNodes = 512;

    NodePool() = default;
    NodePool(const NodePool&) = delete;
    NodePool& operator=(const NodePool&) = delete;

    void* allocate(std::size_t bytes)
    {
        if (nodeSize_ == 0)
            nodeSize_ = roundUp(bytes);
        if (roundUp(bytes) != nodeSize_)
            return ::operator new(bytes);
        if (free_ != nullptr) {
            FreeNode* node = free_;
            free_ = node->next;
            return node;
        }
        if (used_ == chunkNodes_) {
            const std::size_t nodes = chunks_.empty() ? kFirstChunkNodes : std::min(2 * chunkNodes_, kLargestChunkNodes);
            chunks_.push_back(std::unique_ptr<std::byte[]>(new std::byte[nodeSize_ * nodes]));
            chunkNodes_ = nodes;
            used_ = 0;
        }
        return chunks_.back().get() + nodeSize_ * used_++;
    }

    void deallocate(void* p, std::size_t bytes)
    {
        if (roundUp(bytes) != nodeSize_) {
            ::operator delete(p);
            return;
        }
        free_ = ::new (p) FreeNode{free_};
    }

private:
    struct FreeNode {
        FreeNode* next;
    };
    static std::size_t roundUp(std::size_t bytes)
    {
        constexpr std::size_t kAlign = alignof(std::max_align_t);
        return (bytes + kAlign - 1) / kAlign * kAlign;
    }

    std::vector<std::unique_ptr<std::byte[]>> chunks_;
    // Nodes in the last chunk, and how many of them are taken.
    std::size_t chunkNodes_ = 0;
    std::size_t used_ = 0;
    std::size_t nodeSize_ = 0;
    FreeNode* free_ = nullptr;
};

// An allocator that takes single elements from a pool and arrays from the
// heap; the pool outlives every container that uses it.
template <class T> class NodePoolAllocator {
public:
    using value_type = T;

    explicit NodePoolAllocator(NodePool* pool) noexcept : pool_(pool) {}
    template <class U> NodePoolAllocator(const NodePoolAllocator<U>& other) noexcept : pool_(other.pool()) {}

    T* allocate(std::size_t n)
    {
        if (n == 1)
            return static_cast<T*>(pool_->allocate(sizeof(T)));
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, std::size_t n) noexcept
    {
        if (n == 1)
            pool_->deallocate(p, sizeof(T));
        else
            std::allocator<T>().deallocate(p, n);
    }

    NodePool* pool() const noexcept { return pool_; }
    template <class U> bool operator==(const NodePoolAllocator<U>& other) const noexcept
    {
        return pool_ == other.pool();
    }

private:
    NodePool* pool_;
};

} // namespace XModel
