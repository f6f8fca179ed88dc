/*
 * Gives each test a fresh folder that is removed when the object is destroyed, plus helpers that
 * write or read a whole file as raw bytes; copying is deleted so only one object ever removes the
 * folder.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

// A fresh folder under /tmp (short paths keep socket names within their limit), removed at the end.
struct TestFolder {
    std::filesystem::path path;

    TestFolder() {
        std::string pattern = "/tmp/qf-XXXXXX";
        // mkdtemp fills in the six X's in place, so pattern then holds the created folder's path.
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path = pattern;
    }
    ~TestFolder() {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(path, ignored);
    }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    std::filesystem::path operator/(const std::string& name) const { return path / name; }
};

inline void writeText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
