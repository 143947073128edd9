#include "xeinitparam.h"

#include <algorithm>

namespace XeInitParam
{
namespace
{
const char* const kParentClassParamError =
    "Attempted to register param with block defined for parent class, make sure to derive from "
    "XeInitParam::Block<YOUR_CLASS, PARAM_BLOCK_BASE_CLASS>";

ParamDescriptorPtr findByOffset(const BlockDescriptor::ParamList& list, size_t offset)
{
    for (const ParamDescriptorPtr& param : list)
    {
        if (param->mParamOffset == offset)
        {
            return param;
        }
    }
    return ParamDescriptorPtr();
}

bool isUnnamed(const BlockDescriptor& descriptor, size_t offset)
{
    return findByOffset(descriptor.mUnnamedParams, offset) != nullptr;
}
} // namespace

// ---------------------------------------------------------------------------
// Parser

Parser::Parser(ReaderMap& readers, WriterMap& writers, InspectorMap& inspectors)
    : mReaders(&readers), mWriters(&writers), mInspectors(&inspectors)
{
}

Parser::~Parser() = default;

void Parser::parserWarning(const std::string& message)
{
    if (!mParseSilently)
    {
        XE_WARNS() << message;
    }
}

void Parser::parserError(const std::string& message)
{
    if (!mParseSilently)
    {
        XE_WARNS() << message;
    }
}

// ---------------------------------------------------------------------------
// Param

Param::Param(const BaseBlock* enclosingBlock) : mHeader{0, 0, 0}
{
    const char* self = reinterpret_cast<const char*>(this);
    const char* block = reinterpret_cast<const char*>(enclosingBlock);
    if (!enclosingBlock || self < block || static_cast<size_t>(self - block) > MaxOffset)
    {
        // Only a parameter declared outside any block gets here.
        XE_ERRS() << "Parameter is not a member of the block being constructed";
    }
    const size_t offset = static_cast<size_t>(self - block);
    mHeader[0] = static_cast<uint8_t>(offset & 0xFF);
    mHeader[1] = static_cast<uint8_t>((offset >> 8) & 0xFF);
    mHeader[2] = static_cast<uint8_t>((offset >> 16) & 0x7F);
}

bool validateProvided(const Param* param)
{
    return param->isProvided();
}

// ---------------------------------------------------------------------------
// BlockDescriptor

BlockDescriptor::BlockDescriptor() = default;

void BlockDescriptor::addParam(const ParamDescriptorPtr& param, const char* name)
{
    mAllParams.push_back(param);
    // A parameter starting at the block's size lies wholly outside it, so
    // that offset is refused as well.
    if (param->mParamOffset >= mMaxParamOffset)
    {
        XE_ERRS() << kParentClassParamError;
    }
    if (!name || !*name)
    {
        mUnnamedParams.push_back(param);
    }
    else
    {
        mNamedParams[name] = param;
    }
    if (param->mValidationFunc)
    {
        mValidationList.emplace_back(param->mParamOffset, param->mValidationFunc);
    }
}

void BlockDescriptor::inheritParams(const BlockDescriptor& base)
{
    for (const auto& entry : base.mNamedParams)
    {
        mNamedParams.emplace(entry.first, entry.second);
    }
    mUnnamedParams.insert(mUnnamedParams.end(), base.mUnnamedParams.begin(),
                          base.mUnnamedParams.end());
    mValidationList.insert(mValidationList.end(), base.mValidationList.begin(),
                           base.mValidationList.end());
    mAllParams.insert(mAllParams.end(), base.mAllParams.begin(), base.mAllParams.end());
}

void BlockDescriptor::describeParam(const Param& param, ParamDescriptor::MergeFunc merge,
                                    ParamDescriptor::ReadFunc read,
                                    ParamDescriptor::WriteFunc write,
                                    ParamDescriptor::InspectFunc inspect,
                                    ParamDescriptor::ValidationFunc validation, int32_t minCount,
                                    int32_t maxCount, const char* name)
{
    if (mInitializationState != Initialising)
    {
        return;
    }
    addParam(std::make_shared<ParamDescriptor>(param.getOffset(), merge, read, write, inspect,
                                               validation, minCount, maxCount),
             name);
}

// ---------------------------------------------------------------------------
// BaseBlock

BlockDescriptor& BaseBlock::staticBlockDescriptor()
{
    static BlockDescriptor descriptor;
    return descriptor;
}

void BaseBlock::onParamSet(const Param&, bool setByUser)
{
    if (setByUser)
    {
        mValidated = false;
        mProvided = true;
    }
}

void BaseBlock::initDescriptor(BlockDescriptor& own, BlockDescriptor& base, size_t blockSize)
{
    own.mCurrentBlockPtr = this;
    own.mMaxParamOffset = blockSize;
    switch (own.mInitializationState)
    {
    case BlockDescriptor::Uninitialised:
        own.inheritParams(base);
        own.mInitializationState = BlockDescriptor::Initialising;
        break;
    case BlockDescriptor::Initialising:
        own.mInitializationState = BlockDescriptor::Initialised;
        break;
    case BlockDescriptor::Initialised:
        break;
    }
}

size_t BaseBlock::paramOffset(const Param& param) const
{
    return static_cast<size_t>(reinterpret_cast<const char*>(&param) -
                               reinterpret_cast<const char*>(this));
}

Param* BaseBlock::paramAt(size_t offset)
{
    return reinterpret_cast<Param*>(reinterpret_cast<char*>(this) + offset);
}

const Param* BaseBlock::paramAt(size_t offset) const
{
    return reinterpret_cast<const Param*>(reinterpret_cast<const char*>(this) + offset);
}

void BaseBlock::addSynonym(Param& param, const std::string& synonym)
{
    BlockDescriptor& descriptor = blockDescriptor();
    if (descriptor.mInitializationState != BlockDescriptor::Initialising)
    {
        return;
    }
    const size_t offset = paramOffset(param);
    if (offset >= descriptor.mMaxParamOffset)
    {
        XE_ERRS() << kParentClassParamError;
    }
    ParamDescriptorPtr found = findByOffset(descriptor.mAllParams, offset);
    if (!found)
    {
        return;
    }
    if (synonym.empty())
    {
        descriptor.mUnnamedParams.push_back(found);
    }
    else
    {
        descriptor.mNamedParams[synonym] = found;
    }
}

bool BaseBlock::readBlock(Parser& parser, Parser::NameRange names, bool)
{
    const BlockDescriptor& descriptor = blockDescriptor();
    const bool namesLeft = names.first != names.second;
    const bool newName = namesLeft ? names.first->second : true;

    if (namesLeft)
    {
        auto found = descriptor.mNamedParams.find(names.first->first);
        if (found != descriptor.mNamedParams.end() && found->second->mReadFunc)
        {
            Parser::NameRange rest(names.first + 1, names.second);
            if (!found->second->mReadFunc(*paramAt(found->second->mParamOffset), parser, rest,
                                          newName))
            {
                // A known name does not fall through to the unnamed ones.
                return false;
            }
            names.first->second = false;
            return true;
        }
    }

    for (const ParamDescriptorPtr& param : descriptor.mUnnamedParams)
    {
        if (param->mReadFunc &&
            param->mReadFunc(*paramAt(param->mParamOffset), parser, names, newName))
        {
            return true;
        }
    }

    if (namesLeft)
    {
        return false;
    }
    // A value with no names left only says that the block is there.
    Flag flag;
    return parser.readValue(flag);
}

bool BaseBlock::acceptValue(Parser::NameStack& names, Parser& parser, bool silent)
{
    const bool read = readBlock(parser, Parser::NameRange(names.begin(), names.end()), false);
    if (!read && !silent)
    {
        parser.parserWarning("Failed to parse parameter \"" + parser.currentElement() + "\"");
    }
    return read;
}

bool BaseBlock::writeBlock(Parser& parser, Parser::NameStack& names, WriteRule rule,
                           const BaseBlock* reference) const
{
    const auto providedOnly = [](bool provided) {
        return WriteRule().set(WritePredicate::Provided, provided);
    };
    if (!rule.accepts(providedOnly(mProvided)))
    {
        return false;
    }

    const BlockDescriptor& descriptor = blockDescriptor();
    const auto writeOne = [&](const ParamDescriptor& param) {
        const Param* value = paramAt(param.mParamOffset);
        const Param* referenceValue = reference ? reference->paramAt(param.mParamOffset) : nullptr;
        return param.mWriteFunc(*value, parser, names, rule, referenceValue);
    };

    bool written = false;
    for (const ParamDescriptorPtr& param : descriptor.mUnnamedParams)
    {
        if (param->mWriteFunc &&
            rule.accepts(providedOnly(paramAt(param->mParamOffset)->isProvided())))
        {
            written |= writeOne(*param);
        }
    }
    for (const auto& entry : descriptor.mNamedParams)
    {
        const ParamDescriptor& param = *entry.second;
        if (!param.mWriteFunc || !rule.accepts(providedOnly(paramAt(param.mParamOffset)->isProvided())) ||
            isUnnamed(descriptor, param.mParamOffset))
        {
            continue;
        }
        names.emplace_back(entry.first, true);
        written |= writeOne(param);
        names.pop_back();
    }

    if (!written && rule.acceptsSomeWith(WritePredicate::Empty))
    {
        written = parser.writeValue(Flag(), names);
    }
    return written;
}

bool BaseBlock::describeBlock(Parser& parser, Parser::NameStack names, int32_t, int32_t) const
{
    const BlockDescriptor& descriptor = blockDescriptor();
    for (const ParamDescriptorPtr& param : descriptor.mUnnamedParams)
    {
        if (!param->mInspectFunc)
        {
            continue;
        }
        names.emplace_back(std::string(), true);
        param->mInspectFunc(*paramAt(param->mParamOffset), parser, names, param->mMinCount,
                            param->mMaxCount);
        names.pop_back();
    }
    for (const auto& entry : descriptor.mNamedParams)
    {
        const ParamDescriptor& param = *entry.second;
        if (!param.mInspectFunc)
        {
            continue;
        }
        names.emplace_back(entry.first, !isUnnamed(descriptor, param.mParamOffset));
        param.mInspectFunc(*paramAt(param.mParamOffset), parser, names, param.mMinCount,
                           param.mMaxCount);
        names.pop_back();
    }
    return true;
}

bool BaseBlock::mergeFrom(const BlockDescriptor& descriptor, const BaseBlock& other, bool overwrite)
{
    bool changed = false;
    for (const ParamDescriptorPtr& param : descriptor.mAllParams)
    {
        if (param->mMergeFunc)
        {
            changed |= param->mMergeFunc(*paramAt(param->mParamOffset),
                                         *other.paramAt(param->mParamOffset), overwrite);
        }
    }
    return changed;
}

bool BaseBlock::validateBlock(bool emitWarnings) const
{
    if (mValidated)
    {
        return true;
    }
    const BlockDescriptor& descriptor = blockDescriptor();
    for (const auto& [offset, validate] : descriptor.mValidationList)
    {
        if (validate(paramAt(offset)))
        {
            continue;
        }
        if (emitWarnings)
        {
            std::string name;
            for (const auto& entry : descriptor.mNamedParams)
            {
                if (entry.second->mParamOffset == offset)
                {
                    name = entry.first;
                    break;
                }
            }
            XE_WARNS() << "Invalid param \"" << name << "\"";
        }
        return false;
    }
    mValidated = true;
    return true;
}

} // namespace XeInitParam
