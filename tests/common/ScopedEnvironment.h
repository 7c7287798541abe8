#pragma once

// ScopedEnvironment: sets or unsets environment variables for one test and
// puts every old value back, in reverse order, when it goes out of scope.

#include <cstdlib>
#include <string>
#include <vector>

class ScopedEnvironment {
public:
	ScopedEnvironment() = default;
	ScopedEnvironment(const ScopedEnvironment&) = delete;
	ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

	~ScopedEnvironment()
	{
		for (auto saved = fSaved.rbegin(); saved != fSaved.rend(); ++saved) {
			if (saved->present)
				setenv(saved->name.c_str(), saved->value.c_str(), 1);
			else
				unsetenv(saved->name.c_str());
		}
	}

	// A null value unsets the variable.
	void Set(const char* name, const char* value)
	{
		const char* old = getenv(name);
		fSaved.push_back({name, old != nullptr, old != nullptr ? old : ""});
		if (value != nullptr)
			setenv(name, value, 1);
		else
			unsetenv(name);
	}

private:
	struct Saved {
		std::string name;
		bool present;
		std::string value;
	};
	std::vector<Saved> fSaved;
};
